#pragma once

#include <cctype>
#include <gtest/gtest.h>
#include <string>

// Names each case of a parameterised test after its `Name`, every character
// a test name cannot hold turned into '_'.
struct TCaseName {
    template <class Case> std::string operator()(const testing::TestParamInfo<Case>& info) const {
        std::string name = info.param.Name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    }
};
