#include "win32/Accessible.h"

#include <oleacc.h>

#include <atomic>
#include <utility>

namespace poise::win32 {

namespace {

// The interface's id as the header declares it: the import library's IID_IAccessible is a
// thunk into oleacc.dll, not the id's bytes.
const IID& kAccessible = __uuidof(IAccessible);

// The system's own object for the window's client area, with our name and, given a value, the
// role and value of a text box in place of a plain window's.
class Accessible final : public IAccessible {
  public:
    Accessible(IAccessible* standard, std::wstring name, std::function<std::wstring()> value)
        : standard_(standard), name_(std::move(name)), value_(std::move(value)) {
        // A client in this process gets the object itself; one in another, a proxy.
        ::CoCreateFreeThreadedMarshaler(this, &marshaler_);
    }
    Accessible(const Accessible&) = delete;
    Accessible& operator=(const Accessible&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == kAccessible) {
            *out = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        if (riid == IID_IMarshal && marshaler_) return marshaler_->QueryInterface(riid, out);
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // IDispatch: not offered; clients use the interface's own methods.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        return E_NOTIMPL;
    }

    // IAccessible: what makes our text window a text box.
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        if (!role) return E_POINTER;
        if (!IsText(child)) return standard_->get_accRole(child, role);
        role->vt = VT_I4;
        role->lVal = ROLE_SYSTEM_TEXT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        if (!value) return E_POINTER;
        if (!IsText(child)) return standard_->get_accValue(child, value);
        const std::wstring text = value_();
        *value = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return *value || text.empty() ? S_OK : E_OUTOFMEMORY;
    }
    // The system would name a box by the one label made just before it; a box of the grid has
    // two, and the others of its row none before them.
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        if (!name) return E_POINTER;
        if (!IsSelf(child)) return standard_->get_accName(child, name);
        *name = nullptr;
        if (name_.empty()) return S_FALSE;
        *name = ::SysAllocStringLen(name_.data(), static_cast<UINT>(name_.size()));
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        const HRESULT hr = standard_->get_accState(child, state);
        if (SUCCEEDED(hr) && state && state->vt == VT_I4 && IsText(child))
            state->lVal |= STATE_SYSTEM_FOCUSABLE;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
        return value_ ? E_NOTIMPL : standard_->put_accValue(child, value);
    }
    // Our text window's parts are drawn, not windows of their own.
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
        if (!value_) return standard_->get_accChildCount(count);
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT id, IDispatch** child) override {
        if (!value_) return standard_->get_accChild(id, child);
        if (child) *child = nullptr;
        return E_INVALIDARG;
    }

    // The rest as the system's object gives it.
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
        return standard_->get_accParent(parent);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override {
        return standard_->get_accDescription(child, text);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* text) override {
        return standard_->get_accHelp(child, text);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
        return standard_->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* keys) override {
        return standard_->get_accKeyboardShortcut(child, keys);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
        return standard_->get_accFocus(focus);
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
        return standard_->get_accSelection(selection);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        return standard_->get_accDefaultAction(child, action);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
        return standard_->accSelect(flags, child);
    }
    HRESULT STDMETHODCALLTYPE accLocation(long* x, long* y, long* w, long* h,
                                          VARIANT child) override {
        return standard_->accLocation(x, y, w, h, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
        return standard_->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* child) override {
        return standard_->accHitTest(x, y, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        return standard_->accDoDefaultAction(child);
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }

  private:
    ~Accessible() {
        if (marshaler_) marshaler_->Release();
        standard_->Release();
    }
    static bool IsSelf(const VARIANT& child) {
        return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
    }
    bool IsText(const VARIANT& child) const { return value_ && IsSelf(child); }

    IAccessible* standard_;
    std::wstring name_;
    std::function<std::wstring()> value_;
    IUnknown* marshaler_ = nullptr;
    std::atomic<ULONG> refs_{1};
};

// What a named control keeps beside its own procedure. It lives in the control's user data: the
// system's subclassing finds its state in a window property on every message, and under Wine a
// property is a round trip to the server, several for each value a box shows.
struct Named {
    WNDPROC Own = nullptr;
    std::wstring Name;
};

// What a named control answers beyond its own procedure.
LRESULT CALLBACK NamedProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* named = reinterpret_cast<Named*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    const WNDPROC own = named->Own;
    switch (message) {
    case WM_GETOBJECT:
        if (static_cast<LONG>(lParam) == OBJID_CLIENT)
            if (const LRESULT r = AnswerAccessibility(hwnd, wParam, named->Name)) return r;
        break;
    case WM_NCDESTROY:
        ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        delete named;
        break;
    default:
        break;
    }
    return ::CallWindowProcW(own, hwnd, message, wParam, lParam);
}

} // namespace

IAccessible* NewAccessible(HWND hwnd, std::wstring name, std::function<std::wstring()> value) {
    IAccessible* standard = nullptr;
    if (FAILED(::CreateStdAccessibleObject(hwnd, OBJID_CLIENT, kAccessible,
                                           reinterpret_cast<void**>(&standard))) ||
        !standard)
        return nullptr;
    return new Accessible(standard, std::move(name), std::move(value));
}

LRESULT AnswerAccessibility(HWND hwnd, WPARAM wParam, std::wstring name,
                            std::function<std::wstring()> value) {
    IAccessible* object = NewAccessible(hwnd, std::move(name), std::move(value));
    if (!object) return 0;
    const LRESULT answer = ::LresultFromObject(kAccessible, wParam, object);
    object->Release(); // the answer holds its own reference
    return answer > 0 ? answer : 0;
}

void NameForScreenReader(HWND control, std::wstring name) {
    if (!control) return;
    // Named before: the new name takes the old one's place.
    if (reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(control, GWLP_WNDPROC)) == &NamedProc) {
        reinterpret_cast<Named*>(::GetWindowLongPtrW(control, GWLP_USERDATA))->Name =
            std::move(name);
        return;
    }
    auto* named = new Named{nullptr, std::move(name)};
    ::SetWindowLongPtrW(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(named));
    named->Own = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&NamedProc)));
    if (!named->Own) {
        ::SetWindowLongPtrW(control, GWLP_USERDATA, 0);
        delete named;
    }
}

} // namespace poise::win32
