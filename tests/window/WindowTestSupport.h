// What the window tests share: a window of their own in a working folder of their own, with
// every box answered from a script.
#pragma once

#include "model/NumberText.h"
#include "window/Dialogs.h"
#include "window/MainWindow.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace quorbel::test {

inline std::string todayText() {
    const QDate date = QDate::currentDate();
    return dateText({date.year(), date.month(), date.day()});
}

// What a control shows: a caption or text, a scroll bar's value, a check box's 0, 1 or 2.
inline std::string shownValue(const QWidget* widget) {
    if (const auto* box = qobject_cast<const QCheckBox*>(widget))
        return std::to_string(box->checkState() == Qt::Checked            ? 1
                              : box->checkState() == Qt::PartiallyChecked ? 2
                                                                          : 0);
    if (const auto* slider = qobject_cast<const QAbstractSlider*>(widget))
        return std::to_string(slider->value());
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->text().toStdString();
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text().toStdString();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text().toStdString();
    return "?";
}

class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        Previous = std::filesystem::current_path();
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quorbel-window-XXXXXX"));
        ASSERT_TRUE(folder.isValid()) << folder.errorString().toStdString();
        folder.setAutoRemove(false); // TearDown removes it, also when a test moved Folder
        Folder = QDir(folder.path()).filesystemPath();
        std::filesystem::current_path(Folder);
        useDialogScript(&Script);
        Window = std::make_unique<MainWindow>();
    }

    void TearDown() override {
        Window.reset();
        useDialogScript(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty()) << "a window was left behind";
        std::filesystem::current_path(Previous);
        std::filesystem::remove_all(Folder);
    }

    // The percentage boxes are made when they are first needed; asking for one is such a need.
    template <typename Widget = QWidget> Widget* control(const std::string& name) {
        if (name.starts_with("Text"))
            Window->percentBox(0);
        auto* widget = Window->findChild<Widget*>(QString::fromStdString(name));
        EXPECT_NE(widget, nullptr) << "no control " << name;
        return widget;
    }

    void click(const std::string& button) { control<QPushButton>(button)->click(); }
    void setText(const std::string& box, const std::string& text) {
        control<QLineEdit>(box)->setText(QString::fromStdString(text));
    }
    void setValue(const std::string& bar, int value) { control<QScrollBar>(bar)->setValue(value); }
    void tick(const std::string& box, bool ticked = true) {
        control<QCheckBox>(box)->setChecked(ticked);
    }

    // Every file now in the working folder, by name, sorted.
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string fileBytes(const std::string& name) const {
        std::ifstream file(Folder / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    void writeFile(const std::string& name, const std::string& bytes) const {
        std::ofstream(Folder / name, std::ios::binary) << bytes;
    }

    std::vector<std::string> shownTexts() const {
        std::vector<std::string> texts;
        for (const ShownDialog& shown : Script.Shown)
            texts.push_back(shown.Text);
        return texts;
    }

    std::filesystem::path Previous;
    std::filesystem::path Folder;
    DialogScript Script;
    std::unique_ptr<MainWindow> Window;
};

// The names of a family of controls, Text1 to Text39 and the like.
inline std::vector<std::string> numbered(const std::string& stem, int first, int last) {
    std::vector<std::string> names;
    for (int number = first; number <= last; ++number)
        names.push_back(stem + std::to_string(number));
    return names;
}

} // namespace quorbel::test
