// The quick session reader against the checked one on the same text, read
// as a session and as a single call: each takes the text exactly when the
// other does, and then both give the same session or call; a refusal is a
// SessionError. Also what ParseSession and ParseCall, which try the quick
// reader first, give.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "FuzzCheck.h"
#include "Session.h"
#include "SessionReaders.h"

namespace {

namespace Readers = VornelinkHost::SessionReaders;

// The quick reader may read kPadding bytes past the text and no further: the
// text is copied into a block of exactly that size, so that a read beyond
// it is reported. The padding holds quotes, so that a scan that runs past
// the text stops there with a wrong result rather than by chance right.
struct Padded {
  explicit Padded(std::string_view text) : bytes(new char[text.size() + Readers::kPadding]), size(text.size()) {
    if (!text.empty()) std::memcpy(bytes.get(), text.data(), text.size());
    std::memset(bytes.get() + text.size(), '"', Readers::kPadding);
  }
  std::string_view Text() const { return {bytes.get(), size}; }

  std::unique_ptr<char[]> bytes;
  std::size_t size;
};

template <class Value, class Quick, class Checked, class Parse>
void Compare(std::string_view text, Quick quick, Checked checked, Parse parse) {
  Value quickly;
  const bool taken = quick(Padded(text).Text(), quickly);
  Value read;
  try {
    read = checked(text, "fuzz");
  } catch (const VornelinkHost::SessionError&) {
    FUZZ_CHECK(!taken);
    bool refused = false;
    try {
      parse(text, "fuzz");
    } catch (const VornelinkHost::SessionError&) {
      refused = true;
    }
    FUZZ_CHECK(refused);
    return;
  }
  FUZZ_CHECK(taken);
  FUZZ_CHECK(quickly == read);
  FUZZ_CHECK(parse(text, "fuzz") == read);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Compare<VornelinkHost::Session>(text, Readers::ReadSessionQuickly, Readers::ReadSessionChecked,
                                  VornelinkHost::ParseSession);
  Compare<VornelinkHost::Call>(text, Readers::ReadCallQuickly, Readers::ReadCallChecked, VornelinkHost::ParseCall);
  return 0;
}
