// Page set-up for the template page tests: the page pointed at a test service, every
// notification recorded with how long it was asked to stay, the OK/Cancel questions
// answered as the test says, and readers for the cards and the dialog.
const { expect } = require('@playwright/test');
const { pointPageAt, recordSaves } = require('./documents-page');

const DOCX = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';

// Opens the page against `base` and goes to the template page once the start-up
// catalogue load has ended (the load itself renders only the main view).
async function openTplPage(page, base) {
  await pointPageAt(page, base);
  await page.goto('/index.html');
  await page.waitForFunction(() => typeof renderTplPage === 'function' && CATALOG_STATUS !== 'loading');
  await page.evaluate(() => {
    window.__toasts = [];
    const shown = toast;
    window.toast = (msg, dur) => { window.__toasts.push([msg, dur === undefined ? 2500 : dur]); shown(msg, dur); };
  });
  await recordSaves(page);
  await page.locator('#nav-tpl').click();
}

// Every [text, duration] the page asked the notification line to show since the last clear.
const toasts = page => page.evaluate(() => window.__toasts);
const clearToasts = page => page.evaluate(() => { window.__toasts = []; });
async function lastToast(page) {
  return page.evaluate(() => (window.__toasts.at(-1) || [''])[0]);
}

// Answers the page's questions (window.confirm in a plain browser) with the next of
// `answers`, the last one repeating; returns the list of questions asked.
function answerQuestions(page, ...answers) {
  const asked = [];
  page.on('dialog', d => {
    asked.push(d.message());
    const yes = answers.length > 1 ? answers.shift() : answers[0];
    return yes ? d.accept() : d.dismiss();
  });
  return asked;
}

function card(page, ten) {
  return page.locator('#tpl-page .tc').filter({ has: page.locator('.tname').getByText(ten, { exact: true }) });
}

async function pressOnCard(page, ten, label) {
  await card(page, ten).locator('.tca button', { hasText: label }).click();
}

// Replaces a template's file through the card's button and the file picker.
async function replaceThroughCard(page, ten, name, buffer) {
  const chooser = page.waitForEvent('filechooser');
  await pressOnCard(page, ten, '📤 Cập nhật');
  await (await chooser).setFiles({ name, mimeType: DOCX, buffer });
}

// A card as the user reads it.
async function cardView(c) {
  return {
    num: await c.locator('.tnum').textContent(),
    desc: await c.locator('.tdesc').textContent(),
    tags: await c.locator('.dtag.ta').textContent(),
    info: await c.locator('.tinfo').textContent(),
    buttons: await c.locator('.tca button').evaluateAll(bs => bs.map(b =>
      [b.textContent, b.dataset.action, b.className, b.hasAttribute('data-ten')])),
  };
}

// The dialog's fields as the user sees them.
async function dialogView(page) {
  return page.evaluate(() => {
    const box = sel => [...document.querySelectorAll(sel)].map(b => [b.value, b.checked, b.disabled]);
    const shown = id => getComputedStyle(document.getElementById(id)).display !== 'none';
    return {
      open: document.getElementById('modal-add-custom').classList.contains('open'),
      title: document.getElementById('modal-add-custom-title').textContent,
      buoc: document.getElementById('ac-buoc').value,
      ten: document.getElementById('ac-ten').value,
      mota: document.getElementById('ac-mota').value,
      tatca: box('#ac-loai-tatca')[0],
      types: box('.ac-loai-cu-the'),
      results: box('#ac-kq-opts .ac-loai-kq'),
      resultLabels: [...document.querySelectorAll('#ac-kq-opts label')].map(l => l.textContent),
      resultsShown: shown('ac-kq-wrap'),
      fileShown: shown('ac-file-row'),
      error: shown('add-custom-error') ? document.getElementById('add-custom-error').textContent : null,
      submit: document.getElementById('ac-submit-btn').textContent,
      submitDisabled: document.getElementById('ac-submit-btn').disabled,
    };
  });
}

async function expectDialogClosed(page) {
  await expect(page.locator('#modal-add-custom')).not.toHaveClass(/(^|\s)open(\s|$)/);
}

module.exports = {
  DOCX, openTplPage, toasts, clearToasts, lastToast, answerQuestions, card, pressOnCard,
  replaceThroughCard, cardView, dialogView, expectDialogClosed,
};
