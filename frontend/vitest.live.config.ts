import { defineConfig } from "vitest/config";

// The service module against the real local studio service; run by CTest as frontend_service.
export default defineConfig({
  test: {
    environment: "node",
    globals: true,
    // The client library builds a WebSocket client even when nothing subscribes; Node 20 needs the flag for it.
    execArgv: ["--experimental-websocket"],
    include: ["src/**/*.live.test.ts"],
    testTimeout: 60_000,
    hookTimeout: 120_000,
  },
});
