# Reads the running poise window over AT-SPI, as a screen reader would, and drives its log.
import subprocess
import sys
import time

import pyatspi

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def wait_for(find, seconds=30):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = find()
        if found is not None:
            return found
        time.sleep(0.1)
    return None


def app_named(name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == name:
            return app
    return None


def descendants(acc):
    for child in acc:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def main():
    app = wait_for(lambda: app_named(sys.argv[1]))
    if app is None:
        print("no application", sys.argv[1], "on the accessibility bus")
        return 1
    form = wait_for(lambda: next((c for c in app if c is not None and c.name == "Form1"), None))
    if form is None:
        print("no window Form1")
        return 1
    everything = list(descendants(form))
    texts = [a for a in everything if a.getRole() == pyatspi.ROLE_TEXT]
    multiline = [a for a in texts if a.getState().contains(pyatspi.STATE_MULTI_LINE)]
    boxes = [a for a in texts if a not in multiline]
    buttons = [a.name for a in everything if a.getRole() == pyatspi.ROLE_PUSH_BUTTON]

    # Every box is named by its label; a few by name, the grid's by row and column.
    check(len(boxes) == 48, "48 boxes, not %d" % len(boxes))
    check(all(b.name for b in boxes), "a box without a name: %s" % [b.name for b in boxes])
    names = {b.name for b in boxes}
    for name in ["IP：", "Send：", "X轴角度：", "急停状态：", "平衡角度：", "角度环： 比例系数P",
                 "转向环： 动态比例"]:
        check(name in names, "no box named " + name)
    check(sorted(buttons) == sorted(["停止G", "前进W", "重连R", "左转A", "后退S", "右转D"]),
          "buttons named %s" % buttons)

    # The log: one editable text of several lines, its text, caret and selection readable and
    # settable, its text editable.
    check(len(multiline) == 1, "one log, not %d" % len(multiline))
    if len(multiline) != 1:
        return report()
    log = multiline[0]
    check(log.getState().contains(pyatspi.STATE_EDITABLE), "the log is not editable")
    text = log.queryText()
    editable = log.queryEditableText()
    check(text.characterCount == 0, "the log is not empty at start")
    editable.insertText(0, "first line\nsecond line", len("first line\nsecond line"))
    check(wait_for(lambda: text.characterCount == 22 or None, 5) is not None,
          "inserted text not counted: %d" % text.characterCount)
    check(text.getText(0, -1) == "first line\nsecond line", "text %r" % text.getText(0, -1))
    text.setCaretOffset(13)
    check(wait_for(lambda: text.caretOffset == 13 or None, 5) is not None,
          "caret at %d" % text.caretOffset)
    line = tuple(text.getTextAtOffset(13, pyatspi.TEXT_BOUNDARY_LINE_START))
    check(line == ("second line", 11, 22), "line at 13: %r" % (line,))
    text.setSelection(0, 6, 10)
    check(wait_for(lambda: text.getNSelections() == 1 or None, 5) is not None, "no selection")
    check(tuple(text.getSelection(0)) == (6, 10), "selection %s" % (text.getSelection(0),))
    editable.deleteText(0, 6)
    check(text.getText(0, -1) == "line\nsecond line", "after delete %r" % text.getText(0, -1))

    # A selection made with the keyboard is the X primary selection, which another program
    # reads.
    text.setCaretOffset(0)
    log.queryComponent().grabFocus()
    subprocess.run(["xdotool", "search", "--name", "^Form1$", "windowfocus", "--sync", "key",
                    "shift+End"], check=True, timeout=20)
    primary = wait_for(lambda: read_primary() == "line" or None, 10)
    check(primary is not None, "the primary selection is %r" % read_primary())
    return report()


def read_primary():
    done = subprocess.run(["xclip", "-o", "-selection", "primary"], capture_output=True,
                          text=True, timeout=10)
    return done.stdout


def report():
    for f in failures:
        print("FAIL:", f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


sys.exit(main())
