#pragma once
// The page's window script object as the view calls it: a function by name with an argument
// list. Results are ignored; a page without the function fails the call in the page.
#include "KRTMacPageValue.h"

#include <string>
#include <vector>

class KRTMacPage {
public:
    virtual ~KRTMacPage() = default;
    virtual void CallFunction(const std::string& name,
                              const std::vector<KRTMacPageValue>& arguments) = 0;
};
