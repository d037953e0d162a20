// A small writer of uncompressed Flash movies (SWF): a background, solid
// rectangles and ActionScript 1 actions, enough for the demo site's player
// movie and the movies the tests play. Sizes are in pixels.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kivo::swf {

struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

struct Box {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// Tag codes the writer emits, for readers and tests.
enum class TagCode : std::uint16_t {
    end = 0,
    showFrame = 1,
    defineShape = 2,
    setBackgroundColor = 9,
    doAction = 12,
    placeObject2 = 26,
    fileAttributes = 69,
};

// GetURL2 flags: load variables into the target instead of opening a page.
inline constexpr std::uint8_t loadVariablesIntoTarget = 0xC0;

// A sequence of ActionScript 1 actions for one DoAction tag.
class ActionList {
  public:
    ActionList& pushString(std::string_view text);
    ActionList& getVariable();
    ActionList& stringAdd();
    // Pops the target, then the address (GetURL2).
    ActionList& getUrl2(std::uint8_t flags);
    // The action records followed by the end-of-actions byte.
    std::string bytes() const;

  private:
    std::string records_;
};

class MovieWriter {
  public:
    // Stage size in pixels (each 1..8191) and frame rate (1..255 frames a second).
    MovieWriter(int width, int height, int framesPerSecond);

    void setBackground(Color color);
    // One shape of solid boxes in color, placed on the next depth.
    void placeBoxes(Color color, std::span<const Box> boxes);
    void doActions(const ActionList& actions);
    void showFrame();
    // The whole file: header, tags, End. A movie without frames gets one.
    std::string finish();

  private:
    void addTag(TagCode code, std::string_view body);

    int width_;
    int height_;
    int framesPerSecond_;
    int frames_ = 0;
    std::uint16_t nextId_ = 1;
    std::string tags_;
};

}  // namespace kivo::swf
