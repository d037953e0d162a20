/*
 * Draws the room number and a running clock onto a YuvPicture, using seven-segment digits made of
 * filled rectangles. Font derives the stroke, height and spacing from a single digit width.
 * drawText centres a string by its Font width and draws each character with drawSegments or with
 * small squares. drawRoomPicture picks the two digit widths by measuring each text at width 100
 * and scaling.
 */
#include "media/room_picture.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace kivo::media {
namespace {

// The colours of the demo player movie.
constexpr YuvColor background = yuvFromRgb(0x1d, 0x2b, 0x12);
constexpr YuvColor roomDigits = yuvFromRgb(0xe8, 0xf0, 0xd8);
constexpr YuvColor clockDigits = yuvFromRgb(0xf0, 0xd0, 0x70);

// Segments a..g (top, top right, bottom right, bottom, bottom left, top
// left, middle) as bits 0..6, for 0..9.
constexpr std::array<std::uint8_t, 10> digitSegments = {0x3f, 0x06, 0x5b, 0x4f, 0x66,
                                                        0x6d, 0x7d, 0x07, 0x7f, 0x6f};
constexpr std::uint8_t dashSegments = 0x40;

// Characters drawn digitWidth wide and twice as high; ':' and '.' are narrow.
struct Font {
    int digitWidth;
    // At digitWidth 40: stroke 8, height 80, gap 10, and ':' or '.' advance 16.
    int stroke() const { return std::max(2, digitWidth / 5); }
    int height() const { return 2 * digitWidth; }
    int gap() const { return std::max(1, digitWidth / 4); }
    int advance(char c) const { return c == ':' || c == '.' ? 2 * stroke() : digitWidth; }
    // Gaps fall only between characters: "12:3" at width 40 is 40 + 40 + 16 + 40 plus three gaps
    // of 10, which is 166 pixels. Empty text is 0 wide.
    int textWidth(std::string_view text) const {
        int width = 0;
        for (const char c : text) {
            width += advance(c) + gap();
        }
        return text.empty() ? 0 : width - gap();
    }
};

void drawSegments(YuvPicture& picture, std::uint8_t segments, int left, int top, const Font& font,
                  YuvColor color) {
    const int w = font.digitWidth;
    const int h = font.height();
    const int t = font.stroke();
    const int half = h / 2;
    struct Rect {
        int left;
        int top;
        int width;
        int height;
    };
    // Offsets within the character's box. b, c, e and f split the height at half, and g is centred
    // on half: at w 40, h 80 and t 8 it covers rows 36..43.
    const std::array<Rect, 7> rects = {{
        {0, 0, w, t},                // a
        {w - t, 0, t, half},         // b
        {w - t, half, t, h - half},  // c
        {0, h - t, w, t},            // d
        {0, half, t, h - half},      // e
        {0, 0, t, half},             // f
        {0, half - t / 2, w, t},     // g
    }};
    for (int s = 0; s < 7; ++s) {
        if (segments & (1 << s)) {
            const Rect& r = rects[static_cast<std::size_t>(s)];
            picture.fillRect(left + r.left, top + r.top, r.width, r.height, color);
        }
    }
}

// text centred on the picture's middle column, its top at top.
void drawText(YuvPicture& picture, std::string_view text, int top, const Font& font,
              YuvColor color) {
    int left = (picture.width - font.textWidth(text)) / 2;
    const int t = font.stroke();
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            drawSegments(picture, digitSegments[static_cast<std::size_t>(c - '0')], left, top, font,
                         color);
        } else if (c == ':') {
            // Two dots of t by t at a third and at two thirds of the height, centred in the
            // 2t-wide cell.
            picture.fillRect(left + t / 2, top + font.height() / 3 - t / 2, t, t, color);
            picture.fillRect(left + t / 2, top + 2 * font.height() / 3 - t / 2, t, t, color);
        } else if (c == '.') {
            picture.fillRect(left + t / 2, top + font.height() - t, t, t, color);
        } else {
            // Any character other than a digit, ':' or '.' is drawn as dashSegments.
            drawSegments(picture, dashSegments, left, top, font, color);
        }
        left += font.advance(c) + font.gap();
    }
}

}  // namespace

std::string streamClockText(std::chrono::milliseconds elapsed) {
    // Negative times show as 00:00.0. For example, 754,321 ms gives minutes 12, seconds 34 and
    // tenths 3, which is "12:34.3".
    const long long ms = std::max<long long>(elapsed.count(), 0);
    const long long minutes = ms / 60'000;
    const long long seconds = ms / 1000 % 60;
    const long long tenths = ms / 100 % 10;
    std::string text = minutes < 10 ? "0" : "";
    text += std::to_string(minutes);
    text += ':';
    text += static_cast<char>('0' + seconds / 10);
    text += static_cast<char>('0' + seconds % 10);
    text += '.';
    text += static_cast<char>('0' + tenths);
    return text;
}

YuvPicture drawRoomPicture(std::uint64_t room, std::chrono::milliseconds elapsed, int width,
                           int height) {
    YuvPicture picture(width, height, background);
    const std::string number = std::to_string(room);
    // As large as fits: 90 % of the width, 45 % of the height.
    const Font probe{100};
    const int widthAtProbe = probe.textWidth(number);
    // The digit width is scaled from the text's width at 100 so that the text spans about 90 % of
    // the picture's width. It is capped at a sixth of the width and at 45 % of the height (the
    // height is twice the digit width), with a minimum of 4. Room 42 in 640 x 360 measures 225 at
    // the probe, giving min(256, 106, 81) = 81. Neither probe width is zero, because both texts
    // have at least one character.
    const Font big{
        std::max(4, std::min({width * 9 * 10 / widthAtProbe, width / 6, height * 45 / 100 / 2}))};
    drawText(picture, number, height * 12 / 100, big, roomDigits);
    const std::string clock = streamClockText(elapsed);
    // "00:00.0" is 730 wide at the probe, so at width 640 the clock digits are min(40, 78) = 40.
    const Font small{std::max(4, std::min(width / 16, width * 9 * 10 / probe.textWidth(clock)))};
    drawText(picture, clock, height * 68 / 100, small, clockDigits);
    return picture;
}

}  // namespace kivo::media
