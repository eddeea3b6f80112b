#include "bridge_script.hpp"

#include <string_view>

#include "core/json.hpp"

namespace mosavel {
namespace {

constexpr std::string_view keyMark = "@channelKey@";

// The page's fetch is taken before any page script runs, so that the key only ever goes to
// the engine's own fetch, in the X-Mosavel-Key header, never in a URL. Page script may later
// replace any built-in and pass invoke arguments of any shape, so invoke reads them only
// through functions taken here, keeps only text and bytes, and only then builds the records
// the engine is handed: without a prototype, holding nothing but own text members and the
// page's bytes, so that none of the engine's reads (the fetch options, the headers' iterator)
// can reach code of the page. A Headers object would not do: the engine converts one through
// its page-visible iterator, with the object itself in reach.
//
// document.open() runs the script again in the same global, after page script may have
// replaced what it takes: that run stops at once, and the first run's bridge stays.
constexpr std::string_view bridgeScriptTemplate = R"JS((() => {
  'use strict';
  if (window.isMosavelHost !== undefined) return;
  const key = @channelKey@;
  const send = window.fetch.bind(window);
  const apply = Reflect.apply;
  const ownKeys = Reflect.ownKeys;
  const get = Reflect.get;
  const isView = ArrayBuffer.isView;
  const bufferLength = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, 'byteLength').get;
  const reject = Promise.reject.bind(Promise);
  const ChannelError = TypeError;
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
  // The text members of the page's headers, read (and any getter or trap of theirs run)
  // before the key is anywhere; members named by symbols are no headers.
  const textHeaders = (headers) => {
    const copy = { __proto__: null };
    if (headers === undefined || headers === null) return copy;
    if (typeof headers !== 'object') return undefined;
    const names = ownKeys(headers);
    for (let i = 0; i < names.length; i++) {
      const name = names[i];
      if (typeof name !== 'string') continue;
      const value = get(headers, name);
      if (typeof value !== 'string') return undefined;
      copy[name] = value;
    }
    return copy;
  };
  const invoke = (command, body, headers) => {
    if (!isTextOrBytes(body)) {
      return reject(new ChannelError('The desktop host channel carries only text or bytes.'));
    }
    let copy;
    try {
      copy = typeof command === 'string' ? textHeaders(headers) : undefined;
    } catch (error) {
      return reject(error);
    }
    if (copy === undefined) {
      return reject(new ChannelError('The desktop host channel takes a command and headers of text only.'));
    }
    copy['X-Mosavel-Key'] = key;
    return send('ipc://localhost/' + command, {
      __proto__: null,
      method: 'POST',
      body,
      headers: copy,
      cache: 'no-store',
    });
  };
  const fixed = { __proto__: null, writable: false, configurable: false, enumerable: false };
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
