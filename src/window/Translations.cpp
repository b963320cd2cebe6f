// Qt's own texts in Swedish.
#include "window/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace quorbel {

QTranslator* installQtSwedish() {
    // The application's child, so that it lives as long as the texts it translates.
    auto* translator = new QTranslator(QCoreApplication::instance());
    // By the file's name, not by the system's locale: the window is Swedish under any locale.
    if (!translator->load(QStringLiteral("qt_sv"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

} // namespace quorbel
