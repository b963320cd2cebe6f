// Every message box and the input box of the window go through here, so that tests can
// answer them from a script instead of a person.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace quorbel {

// A modal box with the text, an OK button only, no icon and no title of its own, so that
// the toolkit shows the application's name.
void showMessage(QWidget* parent, std::string_view text);

// A modal one-line input box with an empty field; OK gives the typed text (UTF-8), Cancel
// an empty text.
std::string askText(QWidget* parent, std::string_view title, std::string_view prompt);

struct ShownDialog {
    bool AskedForText = false; // the input box rather than a message box
    std::string Title;         // the input box's title; empty for a message box
    std::string Text;          // the message, or the input box's prompt
};

// While a script is in use, no box opens: each one is recorded in Shown, and the input box
// takes the next of Answers (nullopt, or none left, stands for Cancel).
struct DialogScript {
    std::deque<std::optional<std::string>> Answers;
    std::vector<ShownDialog> Shown;
};

// nullptr returns to the real boxes.
void useDialogScript(DialogScript* script);

} // namespace quorbel
