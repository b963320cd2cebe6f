// The window's message boxes and its input box, real or scripted.
#include "window/Dialogs.h"

#include "window/FocusMarks.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QString>

namespace quorbel {

namespace {

DialogScript* activeScript = nullptr;

QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

void useDialogScript(DialogScript* script) { activeScript = script; }

void showMessage(QWidget* parent, std::string_view text) {
    if (activeScript != nullptr) {
        activeScript->Shown.push_back({false, {}, std::string(text)});
        return;
    }
    QMessageBox box(parent);
    box.setIcon(QMessageBox::NoIcon);
    // Messages name files like "Quorbel_antal_ratt_<datum>.txt": never read them as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(qText(text));
    box.setStandardButtons(QMessageBox::Ok);
    // The toolkit's own button texts follow the system's language and translations; ours are
    // Swedish whatever the system says.
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    // Orca reads a box's text when the box becomes the active window, but passes over that
    // when the box was already active by the time it looked (it looks on each key it hears,
    // such as the release of the Enter that opened the box): then only the button it finds
    // focused is read, with its description. So the button carries the text too.
    box.button(QMessageBox::Ok)->setAccessibleDescription(box.text());
    box.setWindowModality(Qt::ApplicationModal);
    showFocusFromTheStart(&box);
    box.exec();
}

std::string askText(QWidget* parent, std::string_view title, std::string_view prompt) {
    if (activeScript != nullptr) {
        activeScript->Shown.push_back({true, std::string(title), std::string(prompt)});
        if (activeScript->Answers.empty())
            return {};
        std::optional<std::string> answer = activeScript->Answers.front();
        activeScript->Answers.pop_front();
        return answer.value_or(std::string());
    }
    QInputDialog box(parent);
    box.setInputMode(QInputDialog::TextInput);
    box.setWindowTitle(qText(title));
    box.setLabelText(qText(prompt));
    box.setTextValue(QString());
    box.setOkButtonText(QStringLiteral("OK"));
    box.setCancelButtonText(QStringLiteral("Avbryt"));
    box.setWindowModality(Qt::ApplicationModal);
    showFocusFromTheStart(&box);
    if (box.exec() != QDialog::Accepted)
        return {};
    return box.textValue().toStdString();
}

} // namespace quorbel
