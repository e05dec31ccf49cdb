/*
 * Wraps a SafariPlugin view as a web plug-in, with adapters converting between the two sides'
 * types. Create builds the view from the tag's attributes, fills the method table and sets the
 * frame size. Calls from the page reach the view through the table's lambdas, and the view's calls
 * to the page leave through Page. The page's script object is not owned and must outlive the views
 * that call it.
 */
#include "MacPlugInView.h"

#include "MacOpenGLView.h"
#include "SafariPluginMethods.h"
#include "WebScriptConversion.h"

#include <variant>

namespace hostkit {

namespace {

// Holds its own copy of the arguments, so it stays usable after the caller of Create has dropped
// the originals.
class TagAttributes : public KRTMacTagAttributes {
public:
    explicit TagAttributes(PlugInArguments arguments) : m_arguments(std::move(arguments)) {}
    std::optional<std::string> Attribute(std::string_view name) const override {
        return m_arguments.Attribute(name);
    }
    int32_t IntegerValue(std::string_view name) const override {
        return m_arguments.IntegerValue(name);
    }
    bool HasPlugInContainer() const override { return m_arguments.HasPlugInContainer(); }

private:
    PlugInArguments m_arguments;
};

// Picks the conversion by the alternative the value holds; an empty value becomes an explicit
// Null.
WebScriptValue ToWebScript(const KRTMacPageValue& value) {
    struct Visitor {
        WebScriptValue operator()(std::monostate) const { return WebScriptValue::Null(); }
        WebScriptValue operator()(bool b) const { return WebScriptValue::Boolean(b); }
        WebScriptValue operator()(double d) const { return WebScriptValue::Number(d); }
        WebScriptValue operator()(const std::string& s) const {
            return WebScriptValue::TextFromUtf8(s);
        }
    };
    return std::visit(Visitor{}, value);
}

WebScriptType TypeOf(KRTMacParameter parameter) {
    // Indexed by the enumerator's number, so the entries must stay in KRTMacParameter's order, and
    // a new kind needs its entry at the matching position.
    static constexpr WebScriptType kTypes[] = {
        WebScriptType::Unsigned32, WebScriptType::Long,   WebScriptType::Int,
        WebScriptType::Int64,      WebScriptType::Float,  WebScriptType::Double,
        WebScriptType::Text,       WebScriptType::TextOrNumber};
    return kTypes[static_cast<size_t>(parameter)];
}

// The page's converted arguments as the view's table reads them.
class Arguments : public KRTMacArguments {
public:
    explicit Arguments(const WebScriptArguments& arguments) : m_arguments(arguments) {}
    uint32_t Unsigned32(size_t i) const override { return m_arguments.Unsigned32(i); }
    int32_t Long(size_t i) const override { return m_arguments.Long(i); }
    int64_t Int64(size_t i) const override { return m_arguments.Int64(i); }
    float Float(size_t i) const override { return m_arguments.Float(i); }
    double Double(size_t i) const override { return m_arguments.Double(i); }
    std::wstring Text(size_t i) const override { return m_arguments.Text(i); }

private:
    // Not owned: the adapter is a temporary that lives only through the one operation call it is
    // built for.
    const WebScriptArguments& m_arguments;
};

// Exposes the selectors, then binds each operation together with the types its arguments are
// converted to. The lambdas refer to the view, so the table must not be called once the view is
// gone.
void BuildMethodTable(WebScriptMethodTable& table, SafariPlugin& view) {
    for (const std::string& selector : SafariPluginMethods::ExposedSelectors())
        table.Expose(selector);
    for (const SafariPluginMethod& method : SafariPluginMethods::Operations()) {
        std::vector<WebScriptType> types;
        for (KRTMacParameter parameter : method.parameters)
            types.push_back(TypeOf(parameter));
        // Captured by value below, so the table does not depend on the list of operations staying
        // alive.
        const SafariPluginMethod::Operation operation = method.operation;
        table.AddOperation(method.selector, std::move(types),
                           [&view, operation](const WebScriptArguments& arguments) {
                               const auto result = operation(view, Arguments(arguments));
                               // An operation without a result gives a default-constructed value;
                               // only a result that is present goes through the conversion.
                               return result ? ToWebScript(*result) : WebScriptValue();
                           });
    }
}

} // namespace

class MacPlugInView::Page : public KRTMacPage {
public:
    explicit Page(PageScriptObject* page) : m_page(page) {}
    void CallFunction(const std::string& name,
                      const std::vector<KRTMacPageValue>& arguments) override {
        std::vector<WebScriptValue> values;
        values.reserve(arguments.size());
        for (const KRTMacPageValue& argument : arguments)
            values.push_back(ToWebScript(argument));
        m_page->callWebScriptMethod(name, values);
    }

private:
    // Not owned; Create makes a Page only for a pointer that is not null.
    PageScriptObject* m_page;
};

std::unique_ptr<MacPlugInView> MacPlugInView::Create(const PlugInArguments& arguments,
                                                     KRTMacHost& host, PageScriptObject* page) {
    std::unique_ptr<MacPlugInView> wrapped(new MacPlugInView());
    // Both conditions must hold for the view to be able to call the page; otherwise it is given a
    // null page below.
    if (page != nullptr && arguments.HasPlugInContainer())
        wrapped->m_page = std::make_unique<Page>(page);
    // The view gets the page adapter as a bare pointer while the wrapper owns it, so the adapter
    // has to exist first.
    wrapped->m_view = SafariPlugin::plugInViewWithArguments(
        std::make_unique<TagAttributes>(arguments), host, wrapped->m_page.get());
    if (!wrapped->m_view)
        return nullptr;
    BuildMethodTable(wrapped->m_methods, *wrapped->m_view);
    // Needs m_view, so it follows the null check. A missing width or height reads as 0.
    wrapped->setFrameSize(arguments.IntegerValue("width"), arguments.IntegerValue("height"));
    return wrapped;
}

MacPlugInView::~MacPlugInView() = default;

void MacPlugInView::setFrameSize(int32_t width, int32_t height) {
    // Only hostkit's own GL view is resized here; for another implementation the cast gives null
    // and the size is ignored.
    if (auto* gl = dynamic_cast<MacOpenGLView*>(&m_view->glView()))
        gl->setFrameSize(width, height);
}

// The factory keeps a reference to host and the bare page pointer, so both must outlive it.
WebPlugInFactory MacPlugInFactory(KRTMacHost& host, PageScriptObject* page) {
    return [&host, page](const PlugInArguments& arguments) -> std::unique_ptr<WebPlugIn> {
        return MacPlugInView::Create(arguments, host, page);
    };
}

} // namespace hostkit
