#pragma once
// The log as assistive technology sees it: an editable, multi-line text whose characters,
// caret and selection can be read and changed, like the text boxes Qt describes itself.
#include <QtGlobal>

class QObject;
class QString;
class QAccessibleInterface;

namespace poise::qt {

class LogView;

// Qt's accessibility factory for the log: installed once, before the first LogView is shown.
QAccessibleInterface* logAccessible(const QString& className, QObject* object);
// Tells assistive technology what changed (only while some is listening).
void noteCaretMoved(LogView* view);
void noteTextChanged(LogView* view, qsizetype offset, const QString& removed,
                     const QString& inserted);

} // namespace poise::qt
