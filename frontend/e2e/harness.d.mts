export interface StudioService {
  url: string;
  publishableKey: string;
  data: string;
  stop(): Promise<void>;
}
export const frontendRoot: string;
export function startStudioService(binary: string, options?: { confirmEmail?: boolean }): Promise<StudioService>;
