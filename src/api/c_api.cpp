// The exported C functions: check arguments, forward to the Context, let nothing escape.
#include <new>
#include <string_view>

#include "api/context.h"
#include "hdlix.h"

struct hdlix_context {
  hdlix::Context context;
};

namespace {

// Runs op and turns any exception into the function's failure value. No message is built:
// the usual cause is exhausted memory.
template <typename Result, typename Op>
Result guarded(Result failure, Op&& op) noexcept {
  try {
    return op();
  } catch (...) {
    return failure;
  }
}

}  // namespace

extern "C" {

hdlix_context* hdlix_create(void) {
  return guarded<hdlix_context*>(nullptr, [] { return new (std::nothrow) hdlix_context{}; });
}

void hdlix_destroy(hdlix_context* ctx) { delete ctx; }

int hdlix_add_incdir(hdlix_context* ctx, const char* dir) {
  if (ctx == nullptr || dir == nullptr) return -1;
  return guarded(-1, [&] { return ctx->context.add_incdir(dir); });
}

int hdlix_add_root_file(hdlix_context* ctx, const char* path) {
  if (ctx == nullptr || path == nullptr) return -1;
  return guarded(-1, [&] { return ctx->context.add_root_file(path); });
}

int hdlix_build(hdlix_context* ctx) {
  if (ctx == nullptr) return -1;
  return guarded(-1, [&] { return ctx->context.build(); });
}

const char* hdlix_get_json(hdlix_context* ctx) {
  if (ctx == nullptr) return nullptr;
  return guarded<const char*>(nullptr, [&] { return ctx->context.get_json().c_str(); });
}

int hdlix_load_json(hdlix_context* ctx, const char* text) {
  if (ctx == nullptr || text == nullptr) return -1;
  return guarded(-1, [&] { return ctx->context.load_json(text); });
}

int hdlix_check_up_to_date(hdlix_context* ctx, double reference_time) {
  if (ctx == nullptr) return -1;
  return guarded(-1, [&] { return ctx->context.check_up_to_date(reference_time); });
}

const char* hdlix_get_error(hdlix_context* ctx) {
  if (ctx == nullptr || ctx->context.error.empty()) return nullptr;
  return ctx->context.error.c_str();
}

}  // extern "C"
