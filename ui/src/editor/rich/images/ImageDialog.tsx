import { useRef, useState } from "react";
import type { EditorView } from "@milkdown/kit/prose/view";
import { t } from "../../../i18n/translate";
import { Dialog } from "../../../components/Dialog";
import { errorMessage } from "../../../services/errors";
import { inDesktop, request, revealLabel } from "../../../services/bridge";
import { chooseImage, importImageFile, insertImageParagraphs, selectedImage, updateImage, type ImageAsset } from "./insert";
import { safeUrl } from "./sources";

export interface ImageDialogProps {
  view: EditorView;
  documentId: string;
  onClose(): void;
}

/** Editing the selected picture, or inserting one: its address, alternative text and, optionally, a new file name. */
export function ImageDialog({ view, documentId, onClose }: ImageDialogProps) {
  const editing = selectedImage(view.state);
  const [address, setAddress] = useState<string>(editing ? String(editing.node.attrs.src) : "");
  const [alt, setAlt] = useState<string>(editing ? String(editing.node.attrs.alt) : "");
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState("");
  const files = useRef<HTMLInputElement>(null);
  const title = t(editing ? "ui.editImage" : "ui.insertImage");

  const work = async (task: () => Promise<void>) => {
    setBusy(true);
    setFailure("");
    try {
      await task();
    } catch (error) {
      setFailure(errorMessage(error));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Dialog label={title} size="medium" onClose={onClose}>
      {(close) => {
        const chosen = (assets: ImageAsset[]) => {
          if (assets.length > 1) {
            insertImageParagraphs(view, assets);
            close();
          } else if (assets.length === 1) {
            setAddress(assets[0]!.src);
            if (alt === "") setAlt(assets[0]!.name);
          }
        };
        return (
          <form
            className="image-dialog"
            onSubmit={(event) => {
              event.preventDefault();
              if (busy || !safeUrl(address)) return;
              void work(async () => {
                let src = address;
                if (name.trim() !== "") {
                  const renamed = await request<ImageAsset>({ type: "assetImport", id: documentId, input: { kind: "rename", src: address, name: name.trim() } });
                  src = renamed.src;
                }
                updateImage(view, src, alt);
                close();
              });
            }}
          >
            <h2 className="dialog-title">{title}</h2>
            <div className="dialog-body">
              <label>
                <span>{t("ui.address")}</span>
                <input dir="ltr" value={address} onChange={(e) => setAddress(e.target.value)} />
              </label>
              <label>
                <span>{t("ui.altText")}</span>
                <input value={alt} onChange={(e) => setAlt(e.target.value)} />
              </label>
              <label>
                <span>{t("ui.renameImageHint")}</span>
                <input aria-label={t("ui.imageName")} value={name} onChange={(e) => setName(e.target.value)} />
              </label>
              {inDesktop() ? (
                <button type="button" disabled={busy} onClick={() => void work(async () => chosen(await chooseImage(documentId, !editing)))}>
                  {t("ui.chooseImage")}
                </button>
              ) : (
                <label className="image-choose">
                  <span>{t("ui.chooseImage")}</span>
                  <input
                    ref={files}
                    type="file"
                    accept="image/png,image/jpeg,image/gif,image/webp"
                    multiple={!editing}
                    disabled={busy}
                    onChange={(e) => {
                      const list = [...(e.target.files ?? [])];
                      void work(async () => {
                        const assets: ImageAsset[] = [];
                        for (const file of list) assets.push(await importImageFile(documentId, file));
                        chosen(assets);
                      });
                    }}
                  />
                </label>
              )}
              {failure && <p className="dialog-error" role="alert">{failure}</p>}
            </div>
            <div className="dialog-buttons">
              <button type="button" onClick={close}>
                {t("ui.cancel")}
              </button>
              {editing && (
                <button type="button" disabled={busy} onClick={() => void work(() => request({ type: "revealAsset", id: documentId, src: address }).then(() => undefined))}>
                  {t(revealLabel())}
                </button>
              )}
              <button type="submit" className="primary" disabled={busy || !safeUrl(address)}>
                {t(editing ? "ui.update" : "ui.insert")}
              </button>
            </div>
          </form>
        );
      }}
    </Dialog>
  );
}
