// The texts Qt draws itself (context menus, the input box's editing actions, a slider's menu)
// in Swedish, as the program's own texts are, whatever language the system is set to.
#pragma once

class QTranslator;

namespace quorbel {

// Loads Qt's own Swedish catalogue, qt_sv, from where this Qt keeps its translations, and
// installs it for the whole application, which owns it; needs the QApplication and must come
// before the window is built. nullptr when the catalogue is missing (Debian's
// qt6-translations-l10n is not installed): Qt's texts then stay English, all else works.
QTranslator* installQtSwedish();

} // namespace quorbel
