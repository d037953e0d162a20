/*
 * Turns a GBK text into a QString by way of UTF-16 code units, which QString copies.
 */
#include "app/qt_text.h"

#include "text/codepage.h"

namespace kivo {

QString toQString(std::string_view gbk) {
    const std::u16string utf16 = gbkToUtf16(gbk);
    return QString(reinterpret_cast<const QChar*>(utf16.data()),
                   static_cast<qsizetype>(utf16.size()));
}

}  // namespace kivo
