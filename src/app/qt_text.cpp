#include "app/qt_text.h"

#include "text/codepage.h"

namespace kivo {

QString toQString(std::string_view gbk) {
    const std::u16string utf16 = gbkToUtf16(gbk);
    return QString(reinterpret_cast<const QChar*>(utf16.data()),
                   static_cast<qsizetype>(utf16.size()));
}

Text toText(const QString& s) {
    return utf16ToGbk(std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()),
                                          static_cast<size_t>(s.size())));
}

}  // namespace kivo
