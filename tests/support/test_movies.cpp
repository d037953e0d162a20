/*
 * Builds each test movie from MovieWriter frames and ActionList programs. Repetition comes from
 * the timeline: two-frame movies loop, so the actions on their first frame run on every pass,
 * while stop() on a one-frame movie or a final frame keeps actions from repeating. loadBeacon and
 * callExternal emit the stack code that several movies share.
 */
#include "test_movies.h"

#include <string_view>

namespace kivo::test {
namespace {

constexpr int stageWidth = 320;
constexpr int stageHeight = 240;
// 15 s at 4 frames a second.
constexpr int crossHostReportFrames = 60;

// Loads variables into _level0 from "vars.txt?topSid=" + topSid + query.
void loadBeacon(swf::ActionList& actions, std::string_view query) {
    // The address is joined on the stack and the target name pushed above it; getUrl2 takes both.
    actions.pushString("vars.txt?topSid=")
        .getPath("topSid")
        .stringAdd()
        .pushString(query)
        .stringAdd()
        .pushString("_level0")
        .getUrl2(swf::loadVariablesIntoTarget);
}

// flash.external.ExternalInterface.call(name[, argument]): pushArgument
// pushes the argument, if any.
template <typename PushArgument>
void callExternal(swf::ActionList& actions, std::string_view name, int argumentCount,
                  PushArgument pushArgument) {
    // The argument goes in before the function name, so the name sits on top as call's first
    // argument and the count includes it: kivoLoadData(null) pushes null, the name, then 2.
    pushArgument(actions);
    actions.pushString(name)
        .pushInteger(argumentCount + 1)
        .getPath("flash.external.ExternalInterface")
        .pushString("call")
        .callMethod()
        .pop();
}

// A movie of two frames at 4 a second, so that the actions on its first
// frame run twice a second; body runs only with script access.
template <typename Body>
std::string loopWithScriptAccess(Body body) {
    // At 4 frames a second the two frames take half a second, and only the first carries actions.
    swf::MovieWriter movie(stageWidth, stageHeight, 4);
    movie.setBackground(scriptMovieBackground);
    swf::ActionList actions;
    const auto skip = actions.newLabel();
    // When ExternalInterface is not available, the branch jumps to skip, past body.
    actions.getPath("flash.external.ExternalInterface.available").logicalNot().branchIfTrue(skip);
    body(actions);
    actions.bind(skip);
    movie.doActions(actions);
    movie.showFrame();
    movie.showFrame();
    return movie.finish();
}

}  // namespace

std::string scriptAccessMovie() {
    return loopWithScriptAccess([](swf::ActionList& actions) { loadBeacon(actions, "&script=1"); });
}

std::string helperCallingMovie() {
    return loopWithScriptAccess([](swf::ActionList& actions) {
        callExternal(actions, "kivoStop", 0, [](swf::ActionList&) {});
        callExternal(actions, "kivoLoadData", 1, [](swf::ActionList& a) { a.pushNull(); });
        callExternal(actions, "kivoLoadData", 1, [](swf::ActionList& a) { a.pushString(""); });
        loadBeacon(actions, "&calls=1");
    });
}

std::string streamMovie(swf::Color background) {
    // 320 x 240 at 12 frames a second.
    return streamMovie(background, stageWidth, stageHeight, 12);
}

std::string streamMovie(swf::Color background, int width, int height, int framesPerSecond) {
    swf::MovieWriter movie(width, height, framesPerSecond);
    movie.setBackground(background);
    movie.placeVideo("stream", {0, 0, width, height});
    swf::ActionList actions;
    actions.getPath("src").playStream("stream");
    loadBeacon(actions, "&stream=1");
    // stop keeps the one frame from repeating, so the stream starts and the beacon loads only
    // once.
    actions.stop();
    movie.doActions(actions);
    movie.showFrame();
    return movie.finish();
}

std::string pageScriptMovie() {
    swf::MovieWriter movie(stageWidth, stageHeight, 4);
    movie.setBackground(scriptMovieBackground);
    swf::ActionList actions;
    // call with the function alone: the script variable is pushed first, then a count of 1.
    actions.getPath("script")
        .pushInteger(1)
        .getPath("flash.external.ExternalInterface")
        .pushString("call")
        .callMethod()
        .pop();
    loadBeacon(actions, "&started=1");
    actions.stop();
    movie.doActions(actions);
    movie.showFrame();
    return movie.finish();
}

std::string navigatingMovie() {
    swf::MovieWriter movie(stageWidth, stageHeight, 4);
    movie.setBackground(scriptMovieBackground);
    swf::ActionList actions;
    const auto navigated = actions.newLabel();
    // navigated is unset on the first pass, so getURL runs once; each later pass of the two-frame
    // loop branches past it to the beacon.
    actions.getPath("navigated").branchIfTrue(navigated);
    actions.pushString("navigated").pushInteger(1).setVariable();
    // The address comes from to and the window from target.
    actions.getPath("to").getPath("target").getUrl2(0);
    actions.bind(navigated);
    loadBeacon(actions, "&playing=1");
    movie.doActions(actions);
    movie.showFrame();
    movie.showFrame();
    return movie.finish();
}

std::string crossHostMovie(swf::Color background) {
    swf::MovieWriter movie(stageWidth, stageHeight, 4);
    movie.setBackground(background);
    movie.placeVideo("stream", {0, 0, stageWidth, stageHeight});
    swf::ActionList start;
    start.getPath("src").playStream("stream");
    // This load may set crossAnswer in _level0, which the frames after it report.
    start.getPath("data").pushString("_level0").getUrl2(swf::loadVariablesIntoTarget);
    loadBeacon(start, "&started=1");
    movie.doActions(start);
    movie.showFrame();
    // The answer is looked for on each of the next frames; the timeline
    // never goes back, so the video placed on the first frame stays as it is.
    swf::ActionList report;
    const auto noAnswer = report.newLabel();
    // Frames on which crossAnswer is still empty or unset report nothing.
    report.getPath("crossAnswer").logicalNot().branchIfTrue(noAnswer);
    report.pushString("vars.txt?topSid=")
        .getPath("topSid")
        .stringAdd()
        .pushString("&answer=")
        .stringAdd()
        .getPath("crossAnswer")
        .stringAdd()
        .pushString("_level0")
        .getUrl2(swf::loadVariablesIntoTarget);
    report.bind(noAnswer);
    // 60 frames at 4 a second give 15 s of reports, each frame carrying the same actions.
    for (int frame = 0; frame < crossHostReportFrames; ++frame) {
        movie.doActions(report);
        movie.showFrame();
    }
    swf::ActionList end;
    // The last frame stops the timeline, so it never loops back to restart the stream and repeat
    // the loads.
    end.stop();
    movie.doActions(end);
    movie.showFrame();
    return movie.finish();
}

}  // namespace kivo::test
