/*
 * Decides, before the first window, whether Qt Quick draws with its software scene graph.
 * chooseSceneGraph leaves an explicit QT_QUICK_BACKEND alone, then looks for --disable-gpu among
 * the Chromium switches from the environment and the program's arguments. Failing that, it opens a
 * short-lived OpenGL context to read the renderer string and checks it against known software
 * rasterisers. No OpenGL or a software one selects the software back end; otherwise Qt's default
 * stays.
 */
#include "app/graphics_path.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <array>
#include <string>

#include "text/ascii.h"

namespace kivo {
namespace {

// The renderer string of the OpenGL this display offers; empty when there
// is none.
std::string openGlRenderer() {
    // Any failure to create the context, the surface or make it current gives the empty string,
    // which chooseSceneGraph treats as no OpenGL at all.
    QOpenGLContext context;
    if (!context.create()) {
        return {};
    }
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) {
        return {};
    }
    // glGetString may return null; that is read as an empty renderer rather than dereferenced.
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    std::string renderer = name ? name : "";
    context.doneCurrent();
    return renderer;
}

}  // namespace

bool isSoftwareRenderer(std::string_view glRenderer) {
    constexpr std::array<std::string_view, 6> software = {
        "llvmpipe", "softpipe", "swrast", "swiftshader", "software rasterizer", "microsoft basic"};
    // The names are lower-case and matched as substrings, so "llvmpipe (LLVM 15.0.7, 256 bits)"
    // counts as software.
    const std::string lower = asciiLowered(glRenderer);
    for (const std::string_view name : software) {
        if (lower.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool engineGpuDisabled(std::string_view chromiumSwitches) {
    // Splits on single spaces and compares whole tokens: in "--foo --disable-gpu", at=0 gives
    // "--foo", then at=6 gives "--disable-gpu" and true; "--disable-gpu-compositing" never
    // matches. Empty tokens from doubled spaces are just skipped.
    for (std::size_t at = 0; at < chromiumSwitches.size();) {
        const std::size_t end = std::min(chromiumSwitches.find(' ', at), chromiumSwitches.size());
        if (chromiumSwitches.substr(at, end - at) == "--disable-gpu") {
            return true;
        }
        at = end + 1;
    }
    return false;
}

void chooseSceneGraph(int argc, char** argv) {
    // A user's own choice of the scene graph's back end stands.
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) {
        return;
    }
    // Every argument after argv[0] is appended, Qt's own options included, each behind a space.
    std::string switches = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").toStdString();
    for (int i = 1; i < argc; ++i) {
        switches.append(" ").append(argv[i]);
    }
    if (engineGpuDisabled(switches)) {
        // Returning here means no OpenGL context is probed.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return;
    }
    const std::string renderer = openGlRenderer();
    if (renderer.empty() || isSoftwareRenderer(renderer)) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
}

}  // namespace kivo
