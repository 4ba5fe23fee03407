/*
 * Checks the dialog plugin against a fake presenter that answers at once and records each message
 * box and file dialog it is asked to show, with queued choices standing for the user's picks. The
 * fixture builds the plugin over an FsScope that a test can also hand to fs_plugin, so a path
 * granted by save can be tried with write_file. Argument errors must be refused as quoted JSON
 * strings before anything is shown, and only save may widen the scope.
 */
#include "framework/plugins/dialog_plugin.h"
#include "framework/plugins/fs_plugin.h"
#include "plugins_fake_presenter.h"
#include "plugins_test_support.h"

#include <gtest/gtest.h>

namespace teskan::framework::plugins {
namespace {

using testing::Answer;
using testing::call_plugin;
using testing::quoted;

class DialogPluginTest : public ::testing::Test {
  protected:
    // Expects the command to be taken and answered synchronously; if no answer came, the
    // placeholder keeps the test running so it fails on the answer's text.
    Answer call(const std::string& command, const std::string& json) {
        testing::CallOutcome outcome = call_plugin(plugin, command, json);
        EXPECT_TRUE(outcome.taken) << command;
        EXPECT_TRUE(outcome.answer->has_value()) << command << ": the fake presenter answers at once";
        return outcome.answer->value_or(Answer{false, "<no answer>"});
    }

    std::shared_ptr<testing::FakePresenter> presenter = std::make_shared<testing::FakePresenter>();
    std::shared_ptr<FsScope> scope = std::make_shared<FsScope>();
    // Members are initialized in declaration order, so presenter and scope already exist when
    // dialog_plugin receives them; moving this line above them would hand it empty pointers.
    Plugin plugin = dialog_plugin(scope, presenter);
};

TEST_F(DialogPluginTest, MessageBoxesAnswerAfterTheUserAndShowWhatWasAsked) {
    struct Case {
        std::string command;
        std::string json;
        bool accept;
        std::string answer;
        MessageButtons buttons;
        MessageKind kind;
    };
    // accept is the fake user's choice: message answers null either way, while ask and confirm
    // answer that choice as a JSON boolean; kind falls back to info when not given.
    const Case cases[] = {
        {"message", R"({"message":"Saved"})", true, "null", MessageButtons::Ok, MessageKind::Info},
        {"message", R"({"message":"Saved","kind":"error"})", false, "null", MessageButtons::Ok,
         MessageKind::Error},
        {"ask", R"({"message":"Delete?","kind":"warning"})", true, "true", MessageButtons::YesNo,
         MessageKind::Warning},
        {"ask", R"({"message":"Delete?"})", false, "false", MessageButtons::YesNo, MessageKind::Info},
        {"confirm", R"({"message":"Leave?"})", true, "true", MessageButtons::OkCancel, MessageKind::Info},
        {"confirm", R"({"message":"Leave?"})", false, "false", MessageButtons::OkCancel, MessageKind::Info},
    };
    for (const Case& c : cases) {
        presenter->accept_messages = c.accept;
        Answer answer = call(c.command, c.json);
        EXPECT_TRUE(answer.ok) << c.json;
        EXPECT_EQ(answer.json, c.answer) << c.command << " " << c.json;
        ASSERT_FALSE(presenter->boxes.empty());
        EXPECT_EQ(presenter->boxes.back().buttons, c.buttons) << c.command;
        EXPECT_EQ(presenter->boxes.back().kind, c.kind) << c.json;
    }
    // Title and both button labels reach the box unchanged.
    Answer labelled = call("confirm", R"({"message":"m","title":"T","okLabel":"Send","cancelLabel":"Keep"})");
    EXPECT_TRUE(labelled.ok);
    const MessageBox& box = presenter->boxes.back();
    EXPECT_EQ(box.message, "m");
    EXPECT_EQ(box.title, "T");
    EXPECT_EQ(box.ok_label, "Send");
    EXPECT_EQ(box.cancel_label, "Keep");
}

TEST_F(DialogPluginTest, ArgumentErrorsAreRefusedBeforeAnythingIsShown) {
    struct Case {
        std::string command;
        std::string json;
        std::string rejection;
    };
    // Each rejection names the argument and the command, then says what was wrong, down to nested
    // fields such as defaultPath.
    const Case cases[] = {
        {"message", "{}",
         "invalid args `message` for command `message`: command message missing required key message"},
        {"ask", R"({"message":1})",
         "invalid args `message` for command `ask`: invalid type: integer `1`, expected a string"},
        {"message", R"({"message":"m","kind":"loud"})",
         "invalid args `kind` for command `message`: unknown variant \"loud\", expected one of \"info\", "
         "\"warning\", "
         "\"error\""},
        {"save", R"({"title":false})",
         "invalid args `title` for command `save`: invalid type: boolean `false`, expected a string"},
        {"save", R"({"options":{"defaultPath":3}})",
         "invalid args `options` for command `save`: invalid type: integer `3`, expected a string in "
         "`defaultPath`"},
        {"save", R"({"filters":{}})",
         "invalid args `filters` for command `save`: invalid type: map, expected a sequence"},
        {"open", R"({"filters":[{"name":"CSV","extensions":["csv",1]}]})",
         "invalid args `filters` for command `open`: each filter must be {name: string, extensions: "
         "[string]}, found "
         "map"},
        {"open", R"({"multiple":"yes"})",
         "invalid args `multiple` for command `open`: invalid type: string \"yes\", expected a boolean"},
    };
    for (const Case& c : cases) {
        Answer answer = call(c.command, c.json);
        EXPECT_FALSE(answer.ok) << c.json;
        EXPECT_EQ(answer.json, quoted(c.rejection)) << c.json;
    }
    // Neither list grew, so every refusal came before the presenter was reached.
    EXPECT_TRUE(presenter->boxes.empty());
    EXPECT_TRUE(presenter->dialogs.empty());
}

TEST_F(DialogPluginTest, TheSavedPathAndOnlyItBecomesWritable) {
    testing::TempDir dir;
    Plugin fs = fs_plugin(scope);
    const std::string chosen = dir / "export.csv";
    auto write = [&](const std::string& path) {
        testing::CallOutcome outcome =
            call_plugin(fs, "write_file", "{\"path\":" + quoted(path) + ",\"data\":[97]}");
        return outcome.answer->value_or(Answer{false, "<no answer>"});
    };
    // Before any save the scope holds nothing, so the write is refused.
    EXPECT_FALSE(write(chosen).ok);

    // Cancelled: null, and nothing more may be written.
    Answer cancelled = call("save", "{}");
    EXPECT_TRUE(cancelled.ok);
    EXPECT_EQ(cancelled.json, "null");
    EXPECT_TRUE(scope->empty());

    // This queued path is what the save dialog below returns as the user's pick.
    presenter->choices.push_back(std::vector<std::string>{chosen});
    Answer saved = call("save", R"({"options":{"title":"Export","defaultPath":"export.csv",)"
                                R"("filters":[{"name":"CSV","extensions":["csv"]}]}})");
    EXPECT_TRUE(saved.ok) << saved.json;
    EXPECT_EQ(saved.json, quoted(chosen));
    const FileDialog& shown = presenter->dialogs.back();
    EXPECT_EQ(shown.mode, FileDialog::Save);
    EXPECT_EQ(shown.title, "Export");
    EXPECT_EQ(shown.default_path, "export.csv");
    ASSERT_EQ(shown.filters.size(), 1u);
    EXPECT_EQ(shown.filters[0].extensions, std::vector<std::string>{"csv"});

    // Byte 97 is ASCII 'a', so the one-byte file reads back as "a".
    EXPECT_TRUE(write(chosen).ok);
    EXPECT_EQ(testing::read_file(chosen), "a");
    // A name built from the granted path stays refused: the grant covers that exact path, not its
    // neighbours.
    EXPECT_FALSE(write(dir / "export.csv.tmp").ok);

    // A presenter that could not give a local path: the page is told why.
    presenter->choices.push_back(Err(std::string("the chosen file is not on this machine's file system")));
    Answer remote = call("save", "{}");
    EXPECT_FALSE(remote.ok);
    EXPECT_EQ(remote.json, quoted("the chosen file is not on this machine's file system"));
}

TEST_F(DialogPluginTest, OpenAnswersOnePathOrAListAndGrantsNothing) {
    struct Case {
        std::string json;
        std::vector<std::string> chosen;
        std::string answer;
    };
    // An empty pick answers null even with multiple set; one pick without multiple answers a
    // single string, and with multiple an array whose inner quotes are escaped.
    const Case cases[] = {
        {"{}", {}, "null"},
        {"{}", {"/data/a.txt"}, "\"/data/a.txt\""},
        {R"({"multiple":true})",
         {"/data/a.txt", "/data/b \"2\".txt"},
         R"(["/data/a.txt","/data/b \"2\".txt"])"},
        {R"({"multiple":true})", {}, "null"},
        {R"({"directory":true})", {"/data"}, "\"/data\""},
    };
    for (const Case& c : cases) {
        presenter->choices.push_back(c.chosen);
        Answer answer = call("open", c.json);
        EXPECT_TRUE(answer.ok) << c.json;
        EXPECT_EQ(answer.json, c.answer) << c.json;
        EXPECT_EQ(presenter->dialogs.back().mode, FileDialog::Open);
    }
    // Only the last case set directory, and the dialogs list ends with it.
    EXPECT_TRUE(presenter->dialogs.back().directory);
    // Open grants nothing, unlike save.
    EXPECT_TRUE(scope->empty());
}

} // namespace
} // namespace teskan::framework::plugins
