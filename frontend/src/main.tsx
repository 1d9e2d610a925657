import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles/base.css";
import { SessionGate } from "./frame/SessionGate";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <SessionGate />
  </StrictMode>,
);
