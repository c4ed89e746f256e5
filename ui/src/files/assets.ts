/**
 * Pictures into a document's asset folder: image files (by their path when the
 * desktop gives one, else their bytes) and the clipboard's own picture. The
 * engine stores each under a name of its own and answers the link to insert.
 */
import { invoke, request } from "../services/bridge";
import { LocalizedError } from "../services/errors";

/** A stored picture: the link text ("assets/…") and the file name, used as alternative text. */
export interface ImageAsset {
  src: string;
  name: string;
}

/** The most bytes a picture may have. */
export const IMAGE_LIMIT = 8 * 1024 * 1024;

/** A picture file to take in: a `File` of the page, and its path when the desktop knows it. */
export interface ImageFile {
  file?: Blob & { name: string };
  path?: string | null;
}

/** What taking in several files gave: the stored pictures in order, and the failures. */
export interface ImportedImages {
  assets: ImageAsset[];
  failures: unknown[];
}

/** Standard Base64 of bytes, in pieces small enough for the argument list of `String.fromCharCode`. */
export function base64Of(bytes: Uint8Array): string {
  let binary = "";
  for (let at = 0; at < bytes.length; at += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  }
  return btoa(binary);
}

async function importOne(id: string, image: ImageFile): Promise<ImageAsset> {
  if (image.path) return request<ImageAsset>({ type: "assetImport", id, input: { kind: "file", path: image.path } });
  const file = image.file;
  if (!file) throw new LocalizedError("backend.imageFormats");
  if (file.size > IMAGE_LIMIT) throw new LocalizedError("ui.imageLimit");
  const bytes = new Uint8Array(await file.arrayBuffer());
  return request<ImageAsset>({ type: "assetImport", id, input: { kind: "bytes", name: file.name, base64: base64Of(bytes) } });
}

/**
 * Stores picture files in the document's asset folder, one request after the
 * other (the engine takes one picture of a document at a time); a failure
 * of one file does not stop the others.
 */
export async function importImageFiles(id: string, images: readonly ImageFile[]): Promise<ImportedImages> {
  const result: ImportedImages = { assets: [], failures: [] };
  for (const image of images) {
    try {
      result.assets.push(await importOne(id, image));
    } catch (failure) {
      result.failures.push(failure);
    }
  }
  return result;
}

/** Stores the clipboard's picture in the document's asset folder; null when the clipboard holds none. */
export function pasteClipboardImage(id: string): Promise<ImageAsset | null> {
  return invoke<ImageAsset | null>("clipboard_image", { id });
}
