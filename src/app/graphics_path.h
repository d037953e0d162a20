// How the windows draw. On a machine without a GPU (an OpenGL that is the
// CPU's own rasteriser), or with the web engine told not to use one, the
// player's frames reach the screen faster through Qt Quick's software scene
// graph than through an emulated OpenGL that composites them a second time;
// with a GPU the hardware path stays.
#pragma once

#include <string_view>

namespace kivo {

// Whether an OpenGL renderer string names a software rasteriser (Mesa's
// llvmpipe, softpipe and swrast, SwiftShader, Microsoft's basic renderer).
bool isSoftwareRenderer(std::string_view glRenderer);

// Whether Chromium's switches (QTWEBENGINE_CHROMIUM_FLAGS, or the program's
// own arguments) turn its GPU off.
bool engineGpuDisabled(std::string_view chromiumSwitches);

// Chooses the scene graph before the first window: software where the
// OpenGL this display offers is a software one or there is none, or where
// the engine's GPU is off. Needs the QGuiApplication; runs once.
void chooseSceneGraph(int argc, char** argv);

}  // namespace kivo
