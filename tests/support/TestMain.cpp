// Test entry shared by every suite: the run fails when the code asked a strings table
// (the app's "Localization" above all) for a key it does not hold, and a test fails when its
// virtual time had to move on without work still in flight.
#include <gtest/gtest.h>

#include <iostream>

#include "kit/core/RunLoopImplementation.h"
#include "kit/store/Bundle.h"

namespace {

bool missingKeySeen = false;

class MissingLocalizedKeysListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { kit::Bundle::main().clearMissingLocalizedKeys(); }

    void OnTestEnd(const testing::TestInfo& info) override {
        for (const auto& key : kit::Bundle::main().missingLocalizedKeys()) {
            std::cerr << info.test_suite_name() << "." << info.name() << ": strings table has no key " << key
                      << "\n";
            missingKeySeen = true;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new MissingLocalizedKeysListener);
    // Virtual time that had to move on without a reply still on its way makes whatever the test
    // asserts next meaningless: the test fails there, naming what never came.
    kit::RunLoopImplementation::setStallHandler([](const std::string& what) { ADD_FAILURE() << what; });
    int result = RUN_ALL_TESTS();
    return missingKeySeen ? 1 : result;
}
