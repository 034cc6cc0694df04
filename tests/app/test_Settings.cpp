// The window's settings file when it cannot be written: the window says so in its messages and
// closes all the same.
#include "app/MainFrm.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFiles.h"

#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

namespace {

class SettingsTest : public ::testing::Test {
protected:
    // Opens the window on the settings file and closes it again; returns the messages then.
    std::string CloseWindowWithSettings(const std::string& settings) {
        TMainOptions options;
        options.SettingsFileName = settings;
        auto frm = std::make_unique<TfrmMain>(options);
        frm->show();
        EXPECT_TRUE(frm->close()) << "the window closes all the same";
        auto* messages = frm->findChild<QPlainTextEdit*>(QStringLiteral("MemoMessages"));
        return messages ? messages->toPlainText().toStdString() : std::string();
    }

    TTempDir Dir;
    TScopedScriptedDialogs Boxes;
};

TEST_F(SettingsTest, ASettingsFileThatCannotBeWrittenIsToldInTheMessages) {
    // A file without write bits is read-only to root as well, and so is kept as it is.
    const std::string folder = Dir.File("read-only");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string settings = folder + "/Plintor.config.xml";
    const std::string content = "<Configuration><LAST_OPENED_PROJECT>/gone.plintor"
                                "</LAST_OPENED_PROJECT></Configuration>";
    WriteTestFile(settings, content);
    ASSERT_EQ(::chmod(settings.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    const std::string messages = CloseWindowWithSettings(settings);
    ::chmod(folder.c_str(), 0755);
    // Known at start-up, so said while the window is open, and again at close.
    EXPECT_NE(messages.find("The settings will not be saved: Cannot write file \"" + settings +
                            "\". The file is read-only"),
              std::string::npos)
        << messages;
    EXPECT_NE(messages.find("The settings were not saved: Cannot write file \"" + settings +
                            "\". The file is read-only"),
              std::string::npos)
        << messages;
    EXPECT_EQ(ReadTestFile(settings), content);
    EXPECT_TRUE(Boxes->Shown.empty()) << "no box stops the window";

    // A folder on the way that is a file fails the write itself.
    WriteTestFile(Dir.File("not-a-folder"), "");
    const std::string beyond = Dir.File("not-a-folder") + "/Plintor.config.xml";
    const std::string failed = CloseWindowWithSettings(beyond);
    EXPECT_NE(failed.find("The settings were not saved: "), std::string::npos) << failed;
    EXPECT_NE(failed.find(Dir.File("not-a-folder")), std::string::npos) << failed;
    EXPECT_TRUE(Boxes->Shown.empty());
}

TEST_F(SettingsTest, AWrittenSettingsFileLeavesNoMessage) {
    const std::string settings = Dir.File("Plintor.config.xml");
    const std::string messages = CloseWindowWithSettings(settings);
    EXPECT_EQ(messages.find("The settings were not saved"), std::string::npos) << messages;
    EXPECT_EQ(messages.find("The settings will not be saved"), std::string::npos) << messages;
    EXPECT_NE(ReadTestFile(settings).find("<LAST_OPENED_PROJECT>Untitled</LAST_OPENED_PROJECT>"),
              std::string::npos);
}

} // namespace
