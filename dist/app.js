// Selvaro page logic: the register, the workflow, the case view, the teams, case
// exchange, the document-service client, the template page and the help page.
// Plain global functions and global state: inline handlers call them by name.

// ===== Settings =====

// ===== Register =====

// ===== Start, top bar, list and navigation =====

// ===== Confirmation =====
// The native OK/Cancel question inside the shell, window.confirm in a plain browser.
function askOkCancel(message) {
  const nat = window.__SELVARO__;
  if (!nat) return Promise.resolve(window.confirm(message));
  return nat.invoke('plugin:dialog|message', { message: String(message), buttons: 'OkCancel' })
    .then(answer => answer === 'Ok');
}

// ===== Workflow =====

// ===== Case view =====

// ===== Teams and representatives =====

// ===== Saving files =====

// ===== Exchange, copy, delete, backup and restore =====

// ===== Document-service client and export =====

// ===== Template catalogue =====

// ===== Preview =====

// ===== Template page =====

// ===== Help page =====

// ===== Start =====
