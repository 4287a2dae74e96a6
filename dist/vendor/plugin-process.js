// Page side of the native process service.
import { invoke } from './core.js';

// Starts the same executable again with its original arguments, then ends this one.
export async function relaunch() {
  await invoke('plugin:process|restart');
}

// Ends the application with the given status.
export async function exit(code = 0) {
  await invoke('plugin:process|exit', { code });
}
