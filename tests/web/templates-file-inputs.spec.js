// The page's file inputs as the shell's chooser reads them (a Vietnamese title in
// data-chooser-title, the filter from accept), and the custom-template dialog's own
// file control, which names the chosen file in Vietnamese instead of the engine's
// English button.
const { expect } = require('@playwright/test');
const { makeDocx, serviceTest: test } = require('./support/documents-page');
const { DOCX, openTplPage } = require('./support/templates-page');

const openMenuEntry = label => async page => {
  await page.locator('#nav-hs').click();
  await page.locator('.tba', { hasText: '⋯ Thêm' }).click();
  await page.locator('#tb-menu button', { hasText: label }).click();
};

const INPUTS = [
  { what: 'restore', open: openMenuEntry('📂 Khôi phục'), id: 'imp', title: 'Chọn bản sao lưu để khôi phục', accept: '.json' },
  { what: 'case import', open: openMenuEntry('📥 Nhập hồ sơ'), id: 'imp-hs', title: 'Chọn hồ sơ để nhập', accept: '.json' },
  {
    what: 'template replace', id: 'tpl-picker', title: 'Chọn file mẫu .docx', accept: '.docx',
    open: page => page.locator('#tpl-page button[data-action="replace"]').first().click(),
  },
  {
    what: 'custom template file', id: 'ac-file', title: 'Chọn file mẫu .docx', accept: '.docx',
    open: async page => {
      await page.locator('#tpl-page button', { hasText: '➕ Thêm mẫu mới' }).click();
      await page.locator('#ac-file-row button', { hasText: '📂 Chọn file…' }).click();
    },
  },
];

for (const input of INPUTS) {
  test(`the ${input.what} input names its chooser and its file type`, async ({ page, svc }) => {
    await openTplPage(page, svc.base);
    const chooser = page.waitForEvent('filechooser');
    await input.open(page);
    const element = (await chooser).element();
    expect(await element.evaluate(e => [e.id, e.dataset.chooserTitle, e.accept, e.multiple]))
      .toEqual([input.id, input.title, input.accept, false]);
  });
}

test('the custom dialog names the chosen file in Vietnamese and forgets it when opened again', async ({ page, svc }) => {
  await openTplPage(page, svc.base);
  const add = page.locator('#tpl-page button', { hasText: '➕ Thêm mẫu mới' });
  await add.click();
  await expect(page.locator('#ac-file')).toBeHidden();
  await expect(page.locator('#ac-file-name')).toHaveText('Chưa chọn file');
  await page.locator('#ac-file').setInputFiles({ name: 'Biên bản riêng.docx', mimeType: DOCX, buffer: makeDocx(['x']) });
  await expect(page.locator('#ac-file-name')).toHaveText('Biên bản riêng.docx');
  await page.locator('#modal-add-custom .modal-foot button', { hasText: 'Huỷ' }).click();
  await add.click();
  await expect(page.locator('#ac-file-name')).toHaveText('Chưa chọn file');
});
