#include "core/TSegundoPlano.h"

#include <QApplication>
#include <gtest/gtest.h>

// The windows need an application object; the offscreen platform keeps every run headless, test
// discovery at build time included.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int resultado = RUN_ALL_TESTS();
    // Background work a window started (the internet-date check, a download) ends before the statics go.
    AguardarSegundoPlano(20000);
    return resultado;
}
