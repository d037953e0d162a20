// Which way the windows draw: software where there is no GPU to draw with.
#include <QQuickWindow>
#include <QTest>

#include "app/graphics_path.h"

namespace kivo {

// Checks how the program picks between software and GPU drawing: a renderer name tells software
// from a GPU, a switch string tells whether the engine's GPU is disabled, and with that switch set
// chooseSceneGraph leaves Qt Quick on its software backend.
class GraphicsPathTest : public QObject {
    Q_OBJECT

  private slots:
    void softwareRenderers_data() {
        QTest::addColumn<QString>("renderer");
        QTest::addColumn<bool>("software");
        // Extra text after the renderer name still matches, and the AMD row shows that LLVM in a
        // GPU's name does not make it software.
        QTest::newRow("llvmpipe") << "llvmpipe (LLVM 15.0.6, 256 bits)" << true;
        QTest::newRow("softpipe") << "softpipe" << true;
        QTest::newRow("SwiftShader") << "Google SwiftShader" << true;
        QTest::newRow("Windows") << "Microsoft Basic Render Driver" << true;
        QTest::newRow("Intel") << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" << false;
        QTest::newRow("AMD") << "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6)" << false;
        QTest::newRow("NVIDIA") << "NVIDIA GeForce GTX 1060/PCIe/SSE2" << false;
    }
    void softwareRenderers() {
        QFETCH(QString, renderer);
        QFETCH(bool, software);
        QCOMPARE(isSoftwareRenderer(renderer.toStdString()), software);
    }

    void gpuSwitches_data() {
        QTest::addColumn<QString>("switches");
        QTest::addColumn<bool>("disabled");
        QTest::newRow("none") << "" << false;
        QTest::newRow("alone") << "--disable-gpu" << true;
        QTest::newRow("among others") << "--no-sandbox --disable-gpu --lang=zh" << true;
        // Only a whole switch counts: a longer switch with the same start, or the text inside
        // another switch's value, is not a match.
        QTest::newRow("another switch") << "--disable-gpu-compositing" << false;
        QTest::newRow("a value") << "--user-agent=--disable-gpu" << false;
    }
    void gpuSwitches() {
        QFETCH(QString, switches);
        QFETCH(bool, disabled);
        QCOMPARE(engineGpuDisabled(switches.toStdString()), disabled);
    }

    // The tests' engine runs without its GPU: the scene graph is software.
    void theEngineWithoutItsGpuDrawsInSoftware() {
        // Set before chooseSceneGraph reads the switches; nothing here unsets it.
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        // A writable, null-ended argv as main receives it, with argc 1.
        char name[] = "graphics_path_test";
        char* argv[] = {name, nullptr};
        chooseSceneGraph(1, argv);
        QCOMPARE(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
    }
};

}  // namespace kivo

QTEST_MAIN(kivo::GraphicsPathTest)
#include "graphics_path_test.moc"
