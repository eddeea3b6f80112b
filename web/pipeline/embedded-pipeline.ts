// The pipeline built from the WebAssembly bytes that the worker's script carries: decoded and
// compiled synchronously on first use, then kept for the life of the script.
import { pipelineWasmBase64 } from '@generated/pipeline-wasm';
import type { WasmPipeline } from './wasm-pipeline';
import { createWasmPipeline } from './wasm-pipeline';

let pipeline: WasmPipeline | undefined;

export function embeddedPipeline(): WasmPipeline {
  pipeline ??= createWasmPipeline(new WebAssembly.Module(decodeBase64(pipelineWasmBase64)));
  return pipeline;
}

// The engines' own decoder where they have one (Chromium and WebKitGTK do): a fresh worker
// decodes the module's 400 kB of text in well under a millisecond instead of several.
const bytesType = Uint8Array as { fromBase64?(text: string): Uint8Array<ArrayBuffer> };

function decodeBase64(text: string): Uint8Array<ArrayBuffer> {
  if (bytesType.fromBase64) return bytesType.fromBase64(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
