// The native update bridge. Inside the shell it checks the update feed silently
// 4 s after the page loads; the "⋯ Thêm" menu asks for a check that reports its
// outcome. A newer version is installed only after the user says OK; the update
// checker verifies the package's signature before anything is written or started.
import { check } from './vendor/plugin-updater.js';
import { relaunch } from './vendor/plugin-process.js';
import { message } from './vendor/plugin-dialog.js';

const BROWSER_ONLY_MSG = 'Tính năng cập nhật chỉ có ở bản cài đặt, không dùng được khi mở bằng trình duyệt.';

function notify(msg, dur) {
  if (typeof window.toast === 'function') window.toast(msg, dur);
}

// Native services reject with plain texts; other failures are error objects.
function failureText(err) {
  if (typeof err === 'string') return err;
  if (err && typeof err.message === 'string') return err.message;
  return String(err);
}

function questionFor(update) {
  let text = 'Có bản cập nhật mới: ' + update.version;
  if (typeof update.body === 'string' && update.body !== '') text += '\n\n' + update.body;
  return text + '\n\nCài đặt ngay? App sẽ khởi động lại sau khi cài xong.';
}

// silent: true for the automatic check, which shows nothing but the question
// and the download notice. Never rejects.
async function checkForUpdate(silent) {
  if (!window.__SELVARO__) {
    if (!silent) notify(BROWSER_ONLY_MSG);
    return;
  }
  try {
    const update = await check();
    if (!update) {
      if (!silent) notify('✓ Bạn đang dùng bản mới nhất.');
      return;
    }
    const answer = await message(questionFor(update), { buttons: 'OkCancel' });
    if (answer !== 'Ok') return;
    notify('⏳ Đang tải bản cập nhật ' + update.version + '...', 20000);
    await update.downloadAndInstall({ restartAfterInstall: true });
    notify('✓ Đã cài xong, đang khởi động lại...', 3000);
    await relaunch();
  } catch (err) {
    console.error('[checkForUpdate]', err);
    if (!silent) notify('Lỗi kiểm tra cập nhật: ' + failureText(err));
  }
}

window.checkForUpdate = checkForUpdate;

if (window.__SELVARO__) setTimeout(() => checkForUpdate(true), 4000);
