// Large generated home pages for measuring the scan: many room markers with
// Chinese filler text between them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "text/text.h"

namespace kivo {

// Page bytes per room that give the 10 MB / 20,000-room benchmark page.
inline constexpr std::size_t bigPageBytesPerRoom = 10 * 1024 * 1024 / 20'000;

// A GBK page holding `rooms` markers, padded with filler to about
// targetBytes (never shorter than the markers themselves need).
Text bigHomePage(int rooms, std::size_t targetBytes);
// The data-sid values of bigHomePage(rooms, ...), in page order.
std::vector<std::string> bigPageSids(int rooms);

}  // namespace kivo
