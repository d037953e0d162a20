// How kivo-rooms reads its address and words a failed scan.
#pragma once

#include <string>
#include <string_view>

#include "scan/room_scan.h"

namespace kivo {

// The address to fetch for an ADDRESS argument (GBK): blanks before it
// (ASCII and full-width) are ignored, whatever the scheme; the rest stays as
// written.
Text addressToFetch(std::string_view given);

// The line for standard error, without its line break, for a scan that did
// not succeed. addressGiven is the address as the user gave it (UTF-8), shown
// in quotes so that blanks and other surprises stay visible.
std::string failureLine(std::string_view addressGiven, const ScanOutcome& outcome);

}  // namespace kivo
