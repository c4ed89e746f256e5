export interface EditorPort { focus(): void }
