#include "bridge_script.hpp"

#include <string_view>

#include "core/json.hpp"

namespace mosavel {
namespace {

constexpr std::string_view keyMark = "@channelKey@";

// The page's fetch is taken before any page script runs, so that the key only ever goes to
// the engine's own fetch, in the X-Mosavel-Key header, never in a URL.
constexpr std::string_view bridgeScriptTemplate = R"JS((() => {
  'use strict';
  const key = @channelKey@;
  const send = window.fetch.bind(window);
  const invoke = (command, body, headers) =>
    send('ipc://localhost/' + command, {
      method: 'POST',
      body,
      headers: { ...headers, 'X-Mosavel-Key': key },
      cache: 'no-store',
    });
  const fixed = { writable: false, configurable: false, enumerable: false };
  Object.defineProperty(window, '__MOSAVEL_HOST__', { ...fixed, value: Object.freeze({ invoke }) });
  Object.defineProperty(window, 'isMosavelHost', { ...fixed, value: true });
})();
)JS";

}  // namespace

std::string bridgeScriptSource(const ChannelKey& key) {
  std::string source(bridgeScriptTemplate);
  source.replace(source.find(keyMark), keyMark.size(), jsonString(key.text()));
  return source;
}

}  // namespace mosavel
