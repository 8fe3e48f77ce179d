#include "qt/QtWindow.h"

#include "Events.h"
#include "KeyRules.h"
#include "Unit1.h"
#include "qt/LogView.h"
#include "qt/PadFrame.h"
#include "qt/Platform.h"
#include "qt/StaleInput.h"
#include "qt/TextCodec.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>

#include <exception>
#include <limits>

namespace poise::qt {

namespace {

QString caption(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The stored typeface, then a Song/Ming-style face that Linux systems carry.
QFont windowFont(int pixels) {
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"),
                      QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW"),
                      QStringLiteral("AR PL SungtiL GB")});
    font.setPixelSize(pixels);
    font.setStyleHint(QFont::Serif);
    return font;
}

void paint(QWidget* w, QPalette::ColorRole role, QPalette::ColorRole from) {
    QPalette p = w->palette();
    p.setColor(role, p.color(from));
    w->setPalette(p);
}

} // namespace

QtWindow::QtWindow(ExceptionDisplay& display, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_display(display) {
    build();
    m_display.setCaptureCanceller([this] { pad()->cancelDrag(); });
    m_display.setKeepInView(widget(Cid::BtnStop));
    m_display.setStopFilter([this](const QObject* watched, const QEvent* event) {
        const auto in =
            queuedInputOf([this](const QObject* o) { return componentOf(o); }, watched, event);
        return in && m_guard && m_guard->StopThroughBox(*in);
    });
}

QtWindow::~QtWindow() {
    m_display.setCaptureCanceller({});
    m_display.setStopFilter({});
    m_display.setKeepInView(nullptr);
    m_timer.stop();
}

void QtWindow::build() {
    const FormDef& form = Form();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInch() : form.PixelsPerInch;
    const QFont font =
        windowFont(LayoutScale::FontPixels(form.FontHeight, dpi, form.PixelsPerInch));
    setFont(font);
    m_scale = LayoutScale(QFontMetrics(font).height(), form.TextHeight);

    setWindowTitle(caption(form.Caption));
    setObjectName(QStringLiteral("Form1"));
    paint(this, QPalette::Window, QPalette::Button);
    setAutoFillBackground(true);
    setFixedSize(m_scale(form.ClientWidth), m_scale(form.ClientHeight));
    move(form.Left, form.Top);

    for (const ComponentDef& def : Components()) {
        QWidget* w = buildComponent(def);
        m_widgets[index(def.Id)] = w;
        if (!w) continue;
        w->setObjectName(caption(def.Name));
        if (w->focusPolicy() != Qt::NoFocus || def.Type == Kind::TPanel)
            w->installEventFilter(this);
    }

    // A box is called what its labels say, for assistive technology; the row's label is its
    // buddy.
    for (const ComponentDef& def : Components()) {
        const std::vector<Cid>& labels = LabelsOf(def.Id);
        if (labels.empty()) continue;
        widget(def.Id)->setAccessibleName(caption(AccessibleName(def.Id)));
        if (auto* label = qobject_cast<QLabel*>(widget(labels.front())))
            label->setBuddy(widget(def.Id));
    }

    // Tab order follows the stored TabOrder; the pad stands in it but Tab passes it by.
    const auto order = TabOrderList();
    for (std::size_t i = 1; i < order.size(); ++i)
        setTabOrder(widget(order[i - 1]), widget(order[i]));
    widget(order.front())->setFocus(Qt::OtherFocusReason);

    const ComponentDef& timer = Def(Cid::Timer);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(timer.Interval);
    if (timer.Enabled) SetTimerEnabled(true);

    connectEvents();
}

QWidget* QtWindow::buildComponent(const ComponentDef& def) {
    const QRect stored(m_scale(def.Left), m_scale(def.Top), m_scale(def.Width),
                       m_scale(def.Height));
    switch (def.Type) {
    case Kind::TLabel: {
        auto* label = new QLabel(caption(def.Caption), this);
        label->setTextFormat(Qt::PlainText);
        // A label sizes itself to its caption and keeps the edge its justification names.
        const QFontMetrics fm(font());
        const ScreenRect r =
            PlaceLabel(ScreenRect{stored.left(), stored.top(), stored.left() + stored.width(),
                                  stored.top() + stored.height()},
                       fm.horizontalAdvance(label->text()), fm.height(), def.Alignment);
        const Qt::Alignment across = def.Alignment == Justify::Right    ? Qt::AlignRight
                                     : def.Alignment == Justify::Center ? Qt::AlignHCenter
                                                                        : Qt::AlignLeft;
        label->setAlignment(across | Qt::AlignTop);
        label->setGeometry(r.Left, r.Top, r.Width(), r.Height());
        return label;
    }
    case Kind::TEdit: {
        auto* edit = new QLineEdit(this);
        edit->setGeometry(stored);
        edit->setMaxLength(std::numeric_limits<int>::max());
        edit->setReadOnly(def.ReadOnly);
        edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        if (def.Color == Colour::InfoBk) paint(edit, QPalette::Base, QPalette::ToolTipBase);
        m_widgets[index(def.Id)] = edit;
        SetText(def.Id, fromDisplay(caption(def.Caption)));
        return edit;
    }
    case Kind::TMemo: {
        auto* memo = new LogView(this);
        memo->setGeometry(stored);
        memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        memo->setPlainText(caption(def.Caption));
        return memo;
    }
    case Kind::TButton: {
        auto* button = new QPushButton(caption(def.Caption), this);
        button->setGeometry(stored);
        button->setAutoDefault(false);
        button->setDefault(false);
        // The caption keeps its underlined letter; the letter itself is served by eventFilter.
        button->setShortcut(QKeySequence());
        return button;
    }
    case Kind::TPanel: {
        auto* pad = new PadFrame(this);
        pad->setGeometry(stored);
        pad->setCaption(caption(def.Caption));
        return pad;
    }
    case Kind::TIdTCPClient:
    case Kind::TMSComm:
    case Kind::TTimer:
        return nullptr;
    }
    return nullptr;
}

void QtWindow::connectEvents() {
    for (const ComponentDef& def : Components()) {
        if (auto* b = button(def.Id)) {
            const Cid id = def.Id;
            connect(b, &QPushButton::clicked, this,
                    [this, id] { dispatch([id](TForm1& f) { RaiseClick(f, id); }); });
        }
    }
    PadFrame* p = pad();
    connect(p, &PadFrame::pressed, this, [this](MouseButton b, ShiftState s, int x, int y) {
        dispatch([&](TForm1& f) { RaiseMouseDown(f, Cid::PanelMouse, b, s, x, y); });
    });
    connect(p, &PadFrame::moved, this, [this](ShiftState s, int x, int y) {
        dispatch([&](TForm1& f) { RaiseMouseMove(f, Cid::PanelMouse, s, x, y); });
    });
    connect(p, &PadFrame::released, this, [this](MouseButton b, ShiftState s, int x, int y) {
        if (m_guard && m_guard->Intercept({QueuedInput::PadRelease, Cid::PanelMouse})) return;
        dispatch([&](TForm1& f) { RaiseMouseUp(f, Cid::PanelMouse, b, s, x, y); });
    });
    connect(p, &PadFrame::captureLost, this, [this] {
        if (m_guard && m_guard->Intercept({QueuedInput::CaptureLost, Cid::PanelMouse})) return;
        dispatch([](TForm1& f) { f.PanelMouseCaptureLost(); });
    });
    connect(&m_timer, &QTimer::timeout, this, &QtWindow::tick);
    // Whatever an event did to the link (a frame queued, a reconnect, a close) ends the wait
    // before the loop sleeps again.
    if (auto* loop = QAbstractEventDispatcher::instance()) {
        const auto recheck = [this] {
            // A reconnect may have put the link on another socket than the one waited on.
            if (waitingOnLink() && m_linkNotifier->socket() != static_cast<qintptr>(waitSocket()))
                wakeFromLink();
        };
        connect(loop, &QAbstractEventDispatcher::aboutToBlock, this, recheck);
        connect(loop, &QAbstractEventDispatcher::awake, this, recheck);
    }
}

void QtWindow::tick() {
    if (!m_form) return;
    const bool quiet = TickFindsTheLinkQuiet(
        *m_form, [this](const std::function<void(TForm1&)>& event) { return dispatch(event); });
    if (quiet && m_timerEnabled && !waitingOnLink() && m_form) waitOnLink();
}

net::SocketHandle QtWindow::waitSocket() const {
    return m_form ? m_form->TCPClient.WaitSocket() : net::kNoSocket;
}

bool QtWindow::waitingOnLink() const {
    return m_linkNotifier && m_linkNotifier->isEnabled();
}

void QtWindow::waitOnLink() {
    const net::SocketHandle socket = waitSocket();
    if (socket == net::kNoSocket) return;
    const auto handle = static_cast<qintptr>(socket);
    if (!m_linkNotifier || m_linkNotifier->socket() != handle) {
        m_linkNotifier = std::make_unique<QSocketNotifier>(handle, QSocketNotifier::Read);
        connect(m_linkNotifier.get(), &QSocketNotifier::activated, this, [this] {
            wakeFromLink();
            tick();
        });
    }
    m_timer.stop();
    m_linkNotifier->setEnabled(true);
}

// Needs an existing notifier. m_timerEnabled still holds what the handlers asked for while m_timer
// is stopped for the wait.
void QtWindow::wakeFromLink() {
    m_linkNotifier->setEnabled(false);
    if (m_timerEnabled) m_timer.start();
}

void QtWindow::attach(TForm1& form) {
    m_form = &form;
    form.Format.DecimalSeparator = decimalSeparator(QLocale::system());
    // The serial control's events take the same road as every other event.
    form.MSComm.OnComm = [this] { dispatch([](TForm1& f) { RaiseComm(f, Cid::MSComm); }); };
    m_guard = std::make_unique<DispatchGuard>(
        form, DispatchGuard::WindowHooks{
                  [this] {
                      deliverQueuedInput(*m_guard,
                                         [this](const QObject* o) { return componentOf(o); });
                  },
                  [this](const std::exception_ptr& failure) { m_display.show(failure); }});
}

void QtWindow::detach() {
    m_guard.reset();
    m_form = nullptr;
}

bool QtWindow::dispatch(const std::function<void(TForm1&)>& event) {
    if (!m_form || !m_guard) return false;
    return m_guard->Run(event);
}

bool QtWindow::PumpWhileWaiting() {
    if (m_closing || !m_guard) return !m_closing;
    // The link being waited on may be gone; the wait on it ends here.
    if (waitingOnLink()) wakeFromLink();
    const HeldInputFilter filter(*m_guard, [this](const QObject* o) { return componentOf(o); });
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return !m_closing;
}

void QtWindow::closeEvent(QCloseEvent* event) {
    // A connect attempt that is waiting gives up.
    m_closing = true;
    dispatch([](TForm1& f) { RaiseClose(f); });
    event->accept();
    emit closed();
}

std::optional<Cid> QtWindow::componentOf(const QObject* object) const {
    for (std::size_t i = 0; i < m_widgets.size(); ++i)
        if (m_widgets[i] && m_widgets[i] == object) return static_cast<Cid>(i);
    return std::nullopt;
}

QLineEdit* QtWindow::box(Cid id) const {
    return qobject_cast<QLineEdit*>(widget(id));
}
QPushButton* QtWindow::button(Cid id) const {
    return qobject_cast<QPushButton*>(widget(id));
}
LogView* QtWindow::log() const {
    return qobject_cast<LogView*>(widget(Cid::MemoReceive));
}
PadFrame* QtWindow::pad() const {
    return qobject_cast<PadFrame*>(widget(Cid::PanelMouse));
}

std::optional<Cid> QtWindow::FindComponent(std::string_view name) const {
    return FindByName(name);
}

Text QtWindow::GetText(Cid id) const {
    if (QLineEdit* e = box(id)) return m_texts[index(id)].Read(e->text(), fromDisplay);
    if (LogView* memo = qobject_cast<LogView*>(widget(id)))
        return fromDisplay(memo->toPlainText().replace(u'\n', QStringLiteral("\r\n")));
    return {};
}

void QtWindow::SetText(Cid id, const Text& text) {
    if (QLineEdit* e = box(id)) {
        m_texts[index(id)].Set(text, e->text(), fromDisplay, [e](const Text& bytes) {
            e->setText(toDisplay(bytes));
            return e->text();
        });
    } else if (LogView* memo = qobject_cast<LogView*>(widget(id))) {
        if (GetText(id) == text) return;
        memo->setPlainText(toDisplay(text));
    }
}

// Focus counts only while the operator can type there: not in an inactive window, nor while an
// exception box or another modal window is open.
bool QtWindow::HasFocus(Cid id) const {
    const QWidget* w = widget(id);
    return w && w->hasFocus() && isActiveWindow() && !m_display.isOpen() &&
           !QApplication::activeModalWidget();
}

void QtWindow::SelectAll(Cid id) {
    if (QLineEdit* e = box(id))
        e->selectAll();
    else if (LogView* memo = qobject_cast<LogView*>(widget(id)))
        memo->selectAll();
}

void QtWindow::RightAlign(Cid id) {
    if (QLineEdit* e = box(id)) e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

int QtWindow::Tag(Cid component) const {
    return Def(component).Tag;
}

void QtWindow::AppendLog(const Text& line) {
    AppendLogLines(std::span(&line, 1));
}

void QtWindow::AppendLogLines(std::span<const Text> lines) {
    const DispatchGuard::OwnWork own(m_guard.get());
    QStringList shown;
    shown.reserve(static_cast<qsizetype>(lines.size()));
    for (const Text& line : lines)
        shown.append(toDisplay(line));
    // Like an edit control after a line is added: the caret sits behind it and shows it.
    log()->appendLines(shown);
}

void QtWindow::SetPadCaption(const Text& text) {
    pad()->setCaption(toDisplay(text));
}

PadSize QtWindow::GetPadSize() const {
    return PadSize{pad()->width(), pad()->height()};
}

// A wait on the link is dropped in either case, so enabling goes back to polling. A running timer
// is left alone, since start() would begin its interval anew and frequent calls could keep putting
// off the tick.
void QtWindow::SetTimerEnabled(bool enabled) {
    m_timerEnabled = enabled;
    if (waitingOnLink()) m_linkNotifier->setEnabled(false);
    if (!enabled)
        m_timer.stop();
    else if (!m_timer.isActive())
        m_timer.start();
}

} // namespace poise::qt
