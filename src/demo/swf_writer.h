// A small writer of uncompressed Flash movies (SWF version 8, ActionScript
// 2): a background, solid rectangles, video objects and the actions that
// drive them, enough for the demo site's player movie and the movies the
// tests play. Sizes are in pixels.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
    defineVideoStream = 60,
    fileAttributes = 69,
};

// GetURL2 flags: load variables into the target instead of opening a page.
inline constexpr std::uint8_t loadVariablesIntoTarget = 0xC0;

// DefineVideoStream codec of the video objects the writer places.
inline constexpr std::uint8_t sorensonH263 = 2;

// A sequence of ActionScript actions (the AVM1 stack machine) for one
// DoAction tag. Each call appends one action; the comments say what it
// takes off the stack (topmost first) and what it leaves there. Calls take
// their arguments pushed last to first, then the argument count.
class ActionList {
  public:
    // A place in the list that branches go to; made by newLabel, placed by bind.
    class Label {
      private:
        friend class ActionList;
        explicit Label(std::size_t index) : index_(index) {}
        std::size_t index_;
    };

    // A string ends at its first NUL and is cut to 60000 bytes, so that its
    // record stays within its 16-bit length.
    ActionList& pushString(std::string_view text);
    ActionList& pushInteger(std::int32_t value);
    ActionList& pushDouble(double value);
    ActionList& pushBoolean(bool value);
    ActionList& pushNull();
    ActionList& pushUndefined();

    // name -> its value.
    ActionList& getVariable();
    // value, name -> nothing.
    ActionList& setVariable();
    // name, object -> object[name].
    ActionList& getMember();
    // value, name, object -> nothing.
    ActionList& setMember();
    // class name, count, arguments -> the new object.
    ActionList& newObject();
    // method name, object, count, arguments -> the result.
    ActionList& callMethod();
    // function name, count, arguments -> the result.
    ActionList& callFunction();
    ActionList& pop();
    // value -> its boolean negation.
    ActionList& logicalNot();
    // b, a -> a + b as strings.
    ActionList& stringAdd();
    // target, address -> nothing (GetURL2).
    ActionList& getUrl2(std::uint8_t flags);
    // Stops the timeline the actions belong to.
    ActionList& stop();

    // The value of a dotted path ("flash.external.ExternalInterface"): the
    // first name as a variable, each next one as a member of what came before.
    ActionList& getPath(std::string_view dottedPath);
    // address -> nothing. Plays the FLV stream at address in the video object
    // named videoName, through a NetConnection and a NetStream kept in the
    // variables nc and ns (so that they live as long as the timeline).
    ActionList& playStream(std::string_view videoName);

    Label newLabel();
    // Places label before the next action appended (or at the end of the
    // list). Throws std::logic_error if it is placed already; labels of
    // another list are refused where they can be told apart (by index).
    ActionList& bind(Label label);
    ActionList& jump(Label label);
    // condition -> nothing; branches when it is true.
    ActionList& branchIfTrue(Label label);

    // The action records followed by the end-of-actions byte. Throws
    // std::logic_error for a branch to a label never placed, and
    // std::length_error for one farther than a branch reaches (32 KiB).
    std::string bytes() const;

  private:
    ActionList& branch(char code, Label label);
    std::size_t checked(Label label) const;

    struct Branch {
        std::size_t offsetAt;  // where its 16-bit offset goes
        std::size_t label;
    };
    static constexpr std::size_t unbound = static_cast<std::size_t>(-1);
    std::string records_;
    std::vector<std::size_t> labels_;  // position in records_, or unbound
    std::vector<Branch> branches_;
};

class MovieWriter {
  public:
    // Stage size in pixels (each 1..8191) and frame rate (1..255 frames a second).
    MovieWriter(int width, int height, int framesPerSecond);

    void setBackground(Color color);
    // One shape of solid boxes in color, placed on the next depth.
    void placeBoxes(Color color, std::span<const Box> boxes);
    // A video object over area (within 0..8191 pixels), placed on the next
    // depth with instanceName, the name ActionScript reaches it by. It shows
    // nothing until a NetStream is attached; pictures are scaled to its size.
    void placeVideo(std::string_view instanceName, Box area);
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
