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
    return RUN_ALL_TESTS();
}
