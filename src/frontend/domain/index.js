// The rule module: every record rule, the CSV transfer and the catalogue queries.
export * from './text.js';
export * from './records.js';
export * from './placement.js';
export * from './power.js';
export * from './audit.js';
export * from './csv.js';
export * from './inventory-csv.js';
export * from './catalogue.js';
export * from './build-settings.js';
export * from './backup.js';
export * from './file-text.js';
export * from './rack-changes.js';
export * from './change-description.js';
