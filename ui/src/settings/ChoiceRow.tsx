import { useId } from "react";

export interface ChoiceOption<T extends string | number> {
  id: T;
  label: string;
}

export interface ChoiceRowProps<T extends string | number> {
  label: string;
  value: T;
  options: readonly ChoiceOption<T>[];
  onChange: (id: T) => void;
  className?: string;
}

/** A label naming a list; choosing an entry hands its identifier to `onChange` (a number stays a number). */
export function ChoiceRow<T extends string | number>({ label, value, options, onChange, className }: ChoiceRowProps<T>) {
  const id = useId();
  const index = options.findIndex((option) => option.id === value);
  return (
    <div className={`choice-row${className ? ` ${className}` : ""}`}>
      <label htmlFor={id}>{label}</label>
      <select id={id} value={String(Math.max(index, 0))} onChange={(event) => onChange(options[Number(event.target.value)]!.id)}>
        {options.map((option, i) => (
          <option key={String(option.id)} value={String(i)}>
            {option.label}
          </option>
        ))}
      </select>
    </div>
  );
}
