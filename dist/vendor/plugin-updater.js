// Page side of the native update checker. `check` asks the shell to look at the
// update feed and answers the found update or null. The update carries the
// native side's handle (`rid`), so that its downloadAndInstall installs exactly
// the package and signature that the check found.
import { invoke } from './core.js';

function foundUpdate(found) {
  const rid = found.rid;
  return Object.freeze({
    rid,
    version: found.version,
    currentVersion: found.currentVersion,
    date: found.date ?? null,
    body: found.body ?? null,
    // Downloads, verifies and starts the installer. Where installing ends the
    // application, the promise never settles.
    downloadAndInstall(options = {}) {
      return invoke('plugin:updater|download_and_install', {
        rid,
        restartAfterInstall: options.restartAfterInstall === true,
      });
    },
  });
}

export async function check() {
  const found = await invoke('plugin:updater|check', {});
  return found ? foundUpdate(found) : null;
}
