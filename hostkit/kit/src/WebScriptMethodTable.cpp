/*
 * Keeps the native operations a page may call and runs them by page name. AddOperation stores an
 * operation with its parameter types under a selector and Expose makes a selector visible; they
 * may come in either order, since a lookup needs both. Invoke finds the entry, converts the page's
 * values to the declared types and hands the operation the converted and the raw values together.
 */
#include "WebScriptMethodTable.h"

#include "KRTAssert.h"
#include "WebScriptConversion.h"

#include <algorithm>
#include <cstdio>

namespace hostkit {

namespace {

using Convert = WebScriptArguments::Value (*)(const WebScriptValue&);

// One converter per parameter type, in the order of WebScriptType.
constexpr Convert kConverters[] = {
    [](const WebScriptValue& v) -> WebScriptArguments::Value {
        return WebScriptConversion::ToUnsigned32(v);
    },
    [](const WebScriptValue& v) -> WebScriptArguments::Value { return WebScriptConversion::ToLong(v); },
    [](const WebScriptValue& v) -> WebScriptArguments::Value { return WebScriptConversion::ToInt(v); },
    [](const WebScriptValue& v) -> WebScriptArguments::Value { return WebScriptConversion::ToInt64(v); },
    [](const WebScriptValue& v) -> WebScriptArguments::Value { return WebScriptConversion::ToFloat(v); },
    [](const WebScriptValue& v) -> WebScriptArguments::Value { return WebScriptConversion::ToDouble(v); },
    [](const WebScriptValue& v) -> WebScriptArguments::Value {
        return WebScriptConversion::ToWideText(v);
    },
    [](const WebScriptValue& v) -> WebScriptArguments::Value {
        return WebScriptConversion::ToWideTextOrNumberText(v);
    },
};
// Checks only the number of converters, not their order: two swapped entries would still compile,
// and the typed accessors would then find the wrong alternative.
static_assert(std::size(kConverters) == static_cast<size_t>(WebScriptType::TextOrNumber) + 1);

// Stands in for arguments the page left out. It has static lifetime, so the constructor can bind a
// reference to it.
const WebScriptValue kUndefined;

} // namespace

// The declared types set the count, not the values passed. With three types and one value, the
// second and third entries are converted from kUndefined; values beyond the last type are dropped.
WebScriptArguments::WebScriptArguments(const std::vector<WebScriptType>& types,
                                       const std::vector<WebScriptValue>& values) {
    m_values.reserve(types.size());
    m_raw.reserve(types.size());
    for (size_t i = 0; i < types.size(); ++i) {
        const WebScriptValue& value = i < values.size() ? values[i] : kUndefined;
        m_raw.push_back(value);
        m_values.push_back(kConverters[static_cast<size_t>(types[i])](value));
    }
}

const WebScriptArguments::Value& WebScriptArguments::At(size_t index) const {
    KRT_ASSERT(index < m_values.size());
    return m_values[index];
}

// The typed accessors do not convert: the one called must match the type declared for that
// parameter in AddOperation. On a mismatch std::get throws where the assertion does not stop
// first.
uint32_t WebScriptArguments::Unsigned32(size_t index) const {
    KRT_ASSERT(std::holds_alternative<uint32_t>(At(index)));
    return std::get<uint32_t>(At(index));
}

int32_t WebScriptArguments::Long(size_t index) const {
    KRT_ASSERT(std::holds_alternative<int32_t>(At(index)));
    return std::get<int32_t>(At(index));
}

int64_t WebScriptArguments::Int64(size_t index) const {
    KRT_ASSERT(std::holds_alternative<int64_t>(At(index)));
    return std::get<int64_t>(At(index));
}

float WebScriptArguments::Float(size_t index) const {
    KRT_ASSERT(std::holds_alternative<float>(At(index)));
    return std::get<float>(At(index));
}

double WebScriptArguments::Double(size_t index) const {
    KRT_ASSERT(std::holds_alternative<double>(At(index)));
    return std::get<double>(At(index));
}

// The reference points into this object. Invoke passes a temporary, so an operation that keeps the
// text for later must copy it.
const std::wstring& WebScriptArguments::Text(size_t index) const {
    KRT_ASSERT(std::holds_alternative<std::wstring>(At(index)));
    return std::get<std::wstring>(At(index));
}

// The value before conversion, for telling apart inputs that convert alike, such as the number 0
// and text read as Long. The index runs over the declared parameters, also where the page passed
// fewer.
const WebScriptValue& WebScriptArguments::Raw(size_t index) const {
    KRT_ASSERT(index < m_raw.size());
    return m_raw[index];
}

// Dropping the colons can make names collide: "load:at:" gives "loadat", and so does "loadat:".
std::string WebScriptMethodTable::PageNameOf(const std::string& selector) {
    std::string name;
    std::copy_if(selector.begin(), selector.end(), std::back_inserter(name),
                 [](char c) { return c != ':'; });
    return name;
}

void WebScriptMethodTable::Expose(const std::string& selector) {
    m_exposed.insert(selector);
}

void WebScriptMethodTable::AddOperation(const std::string& selector,
                                        std::vector<WebScriptType> parameters,
                                        Operation operation) {
    // A selector has one colon per parameter, so "load:at:" needs exactly two types.
    KRT_ASSERT(static_cast<size_t>(std::count(selector.begin(), selector.end(), ':')) ==
               parameters.size());
    KRT_ASSERT(operation != nullptr);
    // Adding the same selector again replaces its earlier types and operation.
    m_operations[selector] = Entry{std::move(parameters), std::move(operation)};
}

// Selectors are hidden unless exposed, so an operation that was added but not exposed stays out of
// the page's reach.
bool WebScriptMethodTable::isSelectorExcludedFromWebScript(const std::string& selector) const {
    return m_exposed.count(selector) == 0;
}

// An unexposed selector gives an empty name and a line on stderr.
std::string WebScriptMethodTable::webScriptNameForSelector(const std::string& selector) const {
    if (!isSelectorExcludedFromWebScript(selector))
        return PageNameOf(selector);
    std::fprintf(stderr, "Invalid command:%s\n", selector.c_str());
    return std::string();
}

const WebScriptMethodTable::Entry* WebScriptMethodTable::FindPageMethod(
    const std::string& name) const {
    // The map is keyed by selector, not by page name, so this is a linear search. Where two
    // exposed selectors share a page name, the first in map order is called.
    for (const auto& [selector, entry] : m_operations)
        if (!isSelectorExcludedFromWebScript(selector) && PageNameOf(selector) == name)
            return &entry;
    return nullptr;
}

std::vector<std::string> WebScriptMethodTable::PageMethodNames() const {
    std::vector<std::string> names;
    for (const auto& [selector, entry] : m_operations)
        if (!isSelectorExcludedFromWebScript(selector))
            names.push_back(PageNameOf(selector));
    // unique removes only neighbours, so the names must be sorted before it. Duplicates arise when
    // selectors differ only in their colons.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

bool WebScriptMethodTable::HasPageMethod(const std::string& name) const {
    return FindPageMethod(name) != nullptr;
}

// An empty optional means that no exposed operation has this name, which differs from an operation
// that ran and returned a value.
std::optional<WebScriptValue> WebScriptMethodTable::Invoke(
    const std::string& name, const std::vector<WebScriptValue>& arguments) const {
    const Entry* entry = FindPageMethod(name);
    if (!entry)
        return std::nullopt;
    return entry->operation(WebScriptArguments(entry->parameters, arguments));
}

} // namespace hostkit
