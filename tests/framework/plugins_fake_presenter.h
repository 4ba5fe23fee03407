#pragma once
// A dialog presenter that shows nothing: it records what it was asked and answers as told, at once
// or when the test says so.

#include "framework/plugins/dialog_presenter.h"

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace teskan::framework::testing {

class FakePresenter : public plugins::DialogPresenter {
  public:
    void show_message(GtkWindow* parent, plugins::MessageBox box, std::function<void(bool)> done) override {
        parents.push_back(parent);
        boxes.push_back(box);
        done(accept_messages);
    }
    void choose_files(GtkWindow* parent, plugins::FileDialog dialog,
                      std::function<void(Result<std::vector<std::string>>)> done) override {
        parents.push_back(parent);
        dialogs.push_back(dialog);
        if (choices.empty()) {
            done(std::vector<std::string>());
            return;
        }
        Result<std::vector<std::string>> next = std::move(choices.front());
        choices.pop_front();
        done(std::move(next));
    }

    bool accept_messages = true;
    // What the next file dialogs answer, in order; none left: cancelled.
    std::deque<Result<std::vector<std::string>>> choices;

    std::vector<plugins::MessageBox> boxes;
    std::vector<plugins::FileDialog> dialogs;
    std::vector<GtkWindow*> parents;
};

} // namespace teskan::framework::testing
