// GBK texts at the Qt boundary: texts stay GBK inside the program and are
// converted only where they meet a widget.
#pragma once

#include <QString>
#include <string_view>

#include "text/text.h"

namespace kivo {

QString toQString(std::string_view gbk);

}  // namespace kivo
