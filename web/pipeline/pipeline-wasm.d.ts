// The generated module that carries the pipeline's WebAssembly bytes (tools/embed-wasm.mjs).
declare module '@generated/pipeline-wasm' {
  export const pipelineWasmBase64: string;
}
