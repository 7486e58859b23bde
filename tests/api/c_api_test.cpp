// The C interface as a build tool sees it: only the nine functions.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "hdlix.h"
#include "support/alloc_failure.h"

namespace {

// Lets a unique_ptr own the handle, so that a test that returns early at a failed ASSERT still
// destroys its context.
struct ContextDeleter {
  void operator()(hdlix_context* ctx) const { hdlix_destroy(ctx); }
};
using ContextPtr = std::unique_ptr<hdlix_context, ContextDeleter>;

// Uses EXPECT because a fatal assertion returns without a value, which a function returning a
// pointer cannot do.
ContextPtr make_context() {
  ContextPtr ctx(hdlix_create());
  EXPECT_NE(ctx, nullptr);
  return ctx;
}

constexpr const char* empty_document = R"({"root_files": [], "file_info": {}})";

TEST(CApiTest, FreshContextHasNoErrorAndAnEmptyDocument) {
  ContextPtr ctx = make_context();
  EXPECT_EQ(hdlix_get_error(ctx.get()), nullptr);
  const char* json = hdlix_get_json(ctx.get());
  ASSERT_NE(json, nullptr);
  EXPECT_STREQ(json, empty_document);
  // No roots were added and the database holds none, so the two agree even at time 0.0.
  EXPECT_EQ(hdlix_check_up_to_date(ctx.get(), 0.0), 1);
}

// Without a context there is nowhere to keep a message, so the last check expects null although
// the calls before it failed.
TEST(CApiTest, NullHandleFailsEveryFunctionWithoutEffect) {
  hdlix_destroy(nullptr);
  EXPECT_EQ(hdlix_add_incdir(nullptr, "inc"), -1);
  EXPECT_EQ(hdlix_add_root_file(nullptr, "top.sv"), -1);
  EXPECT_EQ(hdlix_build(nullptr), -1);
  EXPECT_EQ(hdlix_get_json(nullptr), nullptr);
  EXPECT_EQ(hdlix_load_json(nullptr, "{}"), -1);
  EXPECT_EQ(hdlix_check_up_to_date(nullptr, 1.0), -1);
  EXPECT_EQ(hdlix_get_error(nullptr), nullptr);
}

TEST(CApiTest, NullStringsFailAndLeaveNoMessage) {
  ContextPtr ctx = make_context();
  EXPECT_EQ(hdlix_add_incdir(ctx.get(), nullptr), -1);
  EXPECT_EQ(hdlix_add_root_file(ctx.get(), nullptr), -1);
  EXPECT_EQ(hdlix_load_json(ctx.get(), nullptr), -1);
  EXPECT_EQ(hdlix_get_error(ctx.get()), nullptr);
  // A null root changed nothing: the empty database still matches the empty root list.
  EXPECT_EQ(hdlix_check_up_to_date(ctx.get(), 0.0), 1);
}

TEST(CApiTest, AddingToTheListsAcceptsDuplicatesAndEmptyStrings) {
  ContextPtr ctx = make_context();
  EXPECT_EQ(hdlix_add_incdir(ctx.get(), "inc"), 0);
  EXPECT_EQ(hdlix_add_incdir(ctx.get(), "inc"), 0);
  EXPECT_EQ(hdlix_add_incdir(ctx.get(), ""), 0);
  EXPECT_EQ(hdlix_add_root_file(ctx.get(), ""), 0);
  EXPECT_EQ(hdlix_add_root_file(ctx.get(), ""), 0);
  EXPECT_EQ(hdlix_get_error(ctx.get()), nullptr);
  // Two roots are recorded now, so the empty database no longer matches them.
  EXPECT_EQ(hdlix_check_up_to_date(ctx.get(), 0.0), 0);
}

TEST(CApiTest, StringsArePassedInByCopy) {
  ContextPtr ctx = make_context();
  std::string root = "missing-root.sv";
  ASSERT_EQ(hdlix_add_root_file(ctx.get(), root.c_str()), 0);
  // Overwrites the caller's buffer with as many other characters. Had the context kept the pointer
  // instead of the text, the message below would spell a row of x.
  root.assign(root.size(), 'x');
  EXPECT_EQ(hdlix_build(ctx.get()), -1);
  EXPECT_STREQ(hdlix_get_error(ctx.get()), "Failed to open file: missing-root.sv");
}

TEST(CApiTest, GetJsonReturnsTheSameTextOnEveryCall) {
  ContextPtr ctx = make_context();
  // The text is copied before the second call, so the comparison does not depend on how long the
  // returned pointer stays valid.
  const std::string first = hdlix_get_json(ctx.get());
  const std::string second = hdlix_get_json(ctx.get());
  EXPECT_EQ(first, empty_document);
  EXPECT_EQ(second, first);
}

TEST(CApiTest, LoadFailureMessageStaysUntilTheNextBuild) {
  ContextPtr ctx = make_context();
  EXPECT_EQ(hdlix_load_json(ctx.get(), ""), -1);
  EXPECT_STREQ(hdlix_get_error(ctx.get()), "Failed to parse JSON");
  // A load that succeeds does not clear the older message; only the build further down does.
  EXPECT_EQ(hdlix_load_json(ctx.get(), "{}"), 0);
  EXPECT_STREQ(hdlix_get_error(ctx.get()), "Failed to parse JSON");
  EXPECT_EQ(hdlix_build(ctx.get()), 0);
  EXPECT_EQ(hdlix_get_error(ctx.get()), nullptr);
}

TEST(CApiTest, ExhaustedMemoryFailsTheCallAndLeavesTheContextUsable) {
  ContextPtr ctx = make_context();
  // Far longer than a string can hold inline, so storing the path has to allocate.
  const std::string long_path(4096, 'p');
  const std::string document = R"({"file_info": {")" + long_path + R"(": {}}})";
  // Results are kept aside because the assertions themselves allocate.
  int add_root = 0;
  // The results start out as values the checks reject, so a passing check proves that the call set
  // them.
  int add_incdir = 0;
  const char* json = "";
  int load = 0;
  long refused = 0;
  {
    // Allocations are refused only while this object lives. The block ends before the first
    // assertion, and the count is read while the object still exists.
    hdlix::testing::AllocFailure failure;
    add_root = hdlix_add_root_file(ctx.get(), long_path.c_str());
    add_incdir = hdlix_add_incdir(ctx.get(), long_path.c_str());
    json = hdlix_get_json(ctx.get());
    load = hdlix_load_json(ctx.get(), document.c_str());
    refused = failure.refused();
  }
  EXPECT_EQ(add_root, -1);
  EXPECT_EQ(add_incdir, -1);
  EXPECT_EQ(json, nullptr);
  EXPECT_EQ(load, -1);
  // Four calls ran, so a smaller count would mean that one of them failed without ever asking for
  // memory.
  EXPECT_GE(refused, 4);
  EXPECT_STREQ(hdlix_get_json(ctx.get()), empty_document);
  EXPECT_EQ(hdlix_add_root_file(ctx.get(), "a.sv"), 0);
  // Now one root is listed and the database still has none, so they no longer match.
  EXPECT_EQ(hdlix_check_up_to_date(ctx.get(), 0.0), 0);
}

TEST(CApiTest, CreateReportsExhaustedMemoryAsNull) {
  hdlix_context* ctx = nullptr;
  {
    hdlix::testing::AllocFailure failure;
    ctx = hdlix_create();
  }
  EXPECT_EQ(ctx, nullptr);
  // Destroying null does nothing, so the call needs no test and frees the context should one have
  // been created after all.
  hdlix_destroy(ctx);
}

}  // namespace
