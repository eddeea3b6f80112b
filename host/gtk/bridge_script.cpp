#include "bridge_script.hpp"

#include <string_view>

#include "core/json.hpp"

namespace mosavel {
namespace {

constexpr std::string_view keyMark = "@channelKey@";

// The page's fetch is taken before any page script runs, so that the key only ever goes to
// the engine's own fetch, in the X-Mosavel-Key header, never in a URL. Page script may later
// hook any built-in, so every record the engine is handed has no prototype and only own data
// members: none of its reads (the fetch options, the headers' iterator) can reach a getter,
// setter or iterator of the page. A Headers object would not do: the engine converts one
// through its page-visible iterator, with the object itself in reach.
constexpr std::string_view bridgeScriptTemplate = R"JS((() => {
  'use strict';
  const key = @channelKey@;
  const send = window.fetch.bind(window);
  const isView = ArrayBuffer.isView;
  const bufferLength = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, 'byteLength').get;
  const apply = Reflect.apply;
  const reject = Promise.reject.bind(Promise);
  const BodyError = TypeError;
  const isBuffer = (value) => {
    try {
      apply(bufferLength, value, []);
      return true;
    } catch {
      return false;
    }
  };
  // Text or bytes only: the web view ends the program when the channel's handler asks for a
  // body holding a Blob (also inside a FormData).
  const isTextOrBytes = (body) =>
    body === undefined || body === null || typeof body === 'string' || isView(body) || isBuffer(body);
  // The page's headers are copied first: any getter of theirs runs before the key is there.
  const invoke = (command, body, headers) => {
    if (!isTextOrBytes(body)) {
      return reject(new BodyError('The desktop host channel carries only text or bytes.'));
    }
    return send('ipc://localhost/' + command, {
      __proto__: null,
      method: 'POST',
      body,
      headers: { __proto__: null, ...headers, 'X-Mosavel-Key': key },
      cache: 'no-store',
    });
  };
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
