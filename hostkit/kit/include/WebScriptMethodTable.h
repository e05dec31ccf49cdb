#pragma once
// The scriptable face of a plug-in view: which of its operations the page may call, under
// which names, with which parameter types.
//
// Two lists meet here, as in the browser's bridge. The exposure list holds selector texts
// (the operation name and one colon per argument, "TakeIn::::"); the operations are what the
// view really has, under their selectors. The page sees a method for every operation whose
// selector text is in the exposure list, named by the selector without its colons. An
// exposure entry without an operation, or an operation whose selector is not listed exactly
// (a trailing blank is a different text), gives the page no method.
#include "WebScriptValue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace hostkit {

// Parameter types of scriptable operations (see WebScriptConversion.h for the rules).
enum class WebScriptType { Unsigned32, Long, Int, Int64, Float, Double, Text, TextOrNumber };

// The arguments of one call, converted to the operation's parameter types. Missing page
// arguments are converted as undefined; extra ones are dropped.
class WebScriptArguments {
public:
    using Value = std::variant<uint32_t, int32_t, int64_t, float, double, std::wstring>;

    WebScriptArguments(const std::vector<WebScriptType>& types,
                       const std::vector<WebScriptValue>& values);

    size_t size() const { return m_values.size(); }
    // The argument at index, whose declared type must match (a programming error otherwise).
    uint32_t Unsigned32(size_t index) const;
    int32_t Long(size_t index) const; // Long and Int
    int64_t Int64(size_t index) const;
    float Float(size_t index) const;
    double Double(size_t index) const;
    const std::wstring& Text(size_t index) const; // Text and TextOrNumber
    // The page's own value, before conversion (undefined when the page gave none).
    const WebScriptValue& Raw(size_t index) const;

private:
    const Value& At(size_t index) const;
    std::vector<Value> m_values;
    std::vector<WebScriptValue> m_raw;
};

class WebScriptMethodTable {
public:
    // Result of an operation; WebScriptValue() (undefined) for "no result".
    using Operation = std::function<WebScriptValue(const WebScriptArguments&)>;

    // Adds a selector text to the exposure list.
    void Expose(const std::string& selector);
    // Adds an operation of the view. The selector's colons must match the parameter count
    // (a programming error otherwise).
    void AddOperation(const std::string& selector, std::vector<WebScriptType> parameters,
                      Operation operation);

    // The bridge's questions: false (not excluded) only for a listed selector text.
    bool isSelectorExcludedFromWebScript(const std::string& selector) const;
    // The page name of a listed selector (the text without colons). For any other selector
    // the empty name, after the diagnostic line "Invalid command:" + selector on the
    // diagnostic stream (standard error: standard output carries the page's lines).
    std::string webScriptNameForSelector(const std::string& selector) const;

    // The page names the page can call, sorted.
    std::vector<std::string> PageMethodNames() const;
    bool HasPageMethod(const std::string& name) const;

    // A page call: nullopt when the page finds no such method, else the operation's result.
    std::optional<WebScriptValue> Invoke(const std::string& name,
                                         const std::vector<WebScriptValue>& arguments) const;

    // The page name of a selector text: the text without its colons.
    static std::string PageNameOf(const std::string& selector);

private:
    struct Entry {
        std::vector<WebScriptType> parameters;
        Operation operation;
    };
    const Entry* FindPageMethod(const std::string& name) const;

    std::set<std::string> m_exposed;
    std::map<std::string, Entry> m_operations; // by selector text
};

} // namespace hostkit
