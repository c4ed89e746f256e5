/**
 * What the window hands the writing surface for AI actions: the resolved
 * actions, the bar count, whether an action can be sent now, and the way to
 * the AI settings when it cannot. Given through a context, so the views in
 * between need not carry it; absent while the assistant is not offered or is
 * switched off.
 */
import { createContext, useContext } from "react";
import type { AiAction } from "../../ai/actions";

export interface AiActionsBridge {
  actions: readonly AiAction[];
  barLimit: number;
  ready(action: AiAction): boolean;
  /** Opens the AI settings at the service page. */
  setUp(): void;
}

export const AiActionsContext = createContext<AiActionsBridge | null>(null);

export const useAiActions = (): AiActionsBridge | null => useContext(AiActionsContext);
